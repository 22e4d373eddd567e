#!/usr/bin/env bash
# Draws static/img/pos/steps.png, the guide picture of the scan dialog:
# the customer opens the payment code, holds it to the scanner, the cashier
# confirms. Needs ImageMagick and the Noto Sans CJK fonts.
set -euo pipefail
cd "$(dirname "$0")/.."
font=$(fc-list ':lang=zh-cn:style=Regular' file | grep -m1 -i 'NotoSansCJK-Regular' | cut -d: -f1)
out=static/img/pos/steps.png

blue='#409eff' grey='#909399' line='#dcdfe6' card='#f5f7fa' ink='#303133'

# one phone at (x, y): 64 x 108, screen inside
phone() {
  local x=$1 y=$2
  echo "fill white stroke $blue stroke-width 4 roundrectangle $x,$y $((x + 64)),$((y + 108)) 10,10"
  echo "fill $line stroke none roundrectangle $((x + 24)),$((y + 7)) $((x + 40)),$((y + 10)) 2,2"
}

# a payment code on a phone screen: three finder squares and a few blocks
code() {
  local x=$1 y=$2
  for f in "0 0" "26 0" "0 26"; do
    set -- $f
    echo "fill $ink stroke none rectangle $((x + $1)),$((y + $2)) $((x + $1 + 12)),$((y + $2 + 12))"
    echo "fill white rectangle $((x + $1 + 3)),$((y + $2 + 3)) $((x + $1 + 9)),$((y + $2 + 9))"
    echo "fill $ink rectangle $((x + $1 + 5)),$((y + $2 + 5)) $((x + $1 + 7)),$((y + $2 + 7))"
  done
  for b in "16 2" "18 8" "15 16" "27 17" "33 21" "17 27" "23 31" "31 28" "28 33" "35 35"; do
    set -- $b
    echo "fill $ink rectangle $((x + $1)),$((y + $2)) $((x + $1 + 3)),$((y + $2 + 3))"
  done
}

cards=""
for x in 20 260 500; do
  cards+="fill $card stroke $line stroke-width 2 roundrectangle $x,12 $((x + 200)),228 12,12 "
done

step1="$(phone 88 36) $(code 101 62)"
step2="$(phone 300 36) $(code 313 62)
  fill '#f56c6c80' stroke none polygon 408,70 346,56 346,116 408,84
  fill '#606266' stroke none roundrectangle 400,62 436,92 6,6
  fill '#606266' polygon 414,88 430,88 424,134 408,134
  fill '#f56c6c' stroke none rectangle 400,72 404,82"
step3="fill white stroke $line stroke-width 2 roundrectangle 532,40 668,140 8,8
  fill $blue stroke none roundrectangle 560,94 640,124 4,4
  fill '#67c23a' stroke none circle 600,66 600,82
  fill none stroke white stroke-width 4 polyline 591,66 598,73 610,59
  fill $ink stroke white stroke-width 1 polygon 628,112 628,138 634,132 639,143 644,141 639,130 647,130"
arrows="fill none stroke $grey stroke-width 3 polyline 234,112 244,120 234,128 polyline 474,112 484,120 474,128"

convert -size 720x240 xc:white -draw "$cards $step1 $step2 $step3 $arrows" \
  -font "$font" -fill white -pointsize 15 -annotate +585+115 '收款' \
  -fill "$ink" -pointsize 18 -gravity north \
  -annotate -240+176 '1 顾客打开付款码' \
  -annotate +0+176 '2 对准扫码枪扫码' \
  -annotate +240+176 '3 收银员确认收款' \
  -strip -depth 8 "PNG24:$out"
echo "$out"
