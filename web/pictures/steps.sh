#!/usr/bin/env bash
# Draws static/img/pos/steps.png, the guide picture of the scan dialog:
# the customer opens the payment code, holds it to the scanner, the cashier
# confirms. It is shown about 260 px wide, so the labels are large. Needs
# ImageMagick and the Noto Sans CJK fonts.
set -euo pipefail
cd "$(dirname "$0")/.."
font=$(fc-list ':lang=zh-cn:style=Regular' file | grep -m1 -i 'NotoSansCJK-Regular' | cut -d: -f1)
bold=$(fc-list ':lang=zh-cn:style=Bold' file | grep -m1 -i 'NotoSansCJK-Bold' | cut -d: -f1)
out=static/img/pos/steps.png

blue='#409eff' grey='#909399' line='#dcdfe6' card='#f5f7fa' ink='#303133'
p1=6 p2=212 p3=418 # left edges of the three 176 px panels

# a phone at (x, y), 70 x 118
phone() {
  local x=$1 y=$2
  echo "fill white stroke $blue stroke-width 5 roundrectangle $x,$y $((x + 70)),$((y + 118)) 12,12"
  echo "fill $line stroke none roundrectangle $((x + 26)),$((y + 8)) $((x + 44)),$((y + 12)) 2,2"
}

# a payment code at (x, y), 46 x 46: three finder squares and a few blocks
code() {
  local x=$1 y=$2
  for f in "0 0" "32 0" "0 32"; do
    set -- $f
    echo "fill $ink stroke none rectangle $((x + $1)),$((y + $2)) $((x + $1 + 14)),$((y + $2 + 14))"
    echo "fill white rectangle $((x + $1 + 3)),$((y + $2 + 3)) $((x + $1 + 11)),$((y + $2 + 11))"
    echo "fill $ink rectangle $((x + $1 + 6)),$((y + $2 + 6)) $((x + $1 + 8)),$((y + $2 + 8))"
  done
  for b in "19 2" "22 10" "18 19" "33 20" "40 25" "20 33" "27 38" "37 34" "33 41" "42 42"; do
    set -- $b
    echo "fill $ink rectangle $((x + $1)),$((y + $2)) $((x + $1 + 3)),$((y + $2 + 3))"
  done
}

badge() {
  echo "fill $blue stroke none circle $(($1 + 24)),24 $(($1 + 24)),38"
}

draw=""
for x in $p1 $p2 $p3; do
  draw+="fill $card stroke $line stroke-width 2 roundrectangle $x,4 $((x + 176)),246 12,12 $(badge $x) "
done
draw+="$(phone $((p1 + 53)) 30) $(code $((p1 + 65)) 58) "
draw+="$(phone $((p2 + 18)) 30) $(code $((p2 + 30)) 58)
  fill '#f56c6c70' stroke none polygon $((p2 + 124)),72 $((p2 + 80)),48 $((p2 + 80)),132 $((p2 + 124)),86
  fill '#606266' roundrectangle $((p2 + 116)),62 $((p2 + 160)),96 7,7
  fill '#606266' polygon $((p2 + 132)),92 $((p2 + 152)),92 $((p2 + 145)),146 $((p2 + 125)),146
  fill '#f56c6c' rectangle $((p2 + 116)),72 $((p2 + 121)),86 "
draw+="fill white stroke $line stroke-width 2 roundrectangle $((p3 + 14)),40 $((p3 + 162)),150 8,8
  fill '#67c23a' stroke none circle $((p3 + 88)),70 $((p3 + 88)),89
  fill none stroke white stroke-width 5 polyline $((p3 + 78)),70 $((p3 + 86)),78 $((p3 + 99)),63
  fill $blue stroke none roundrectangle $((p3 + 40)),102 $((p3 + 136)),136 5,5
  fill $ink stroke white stroke-width 1.5 polygon $((p3 + 124)),122 $((p3 + 124)),152 $((p3 + 131)),145 $((p3 + 137)),158 $((p3 + 143)),155 $((p3 + 137)),143 $((p3 + 147)),143 "
draw+="fill none stroke $grey stroke-width 4 polyline 190,116 200,125 190,134 polyline 396,116 406,125 396,134"

convert -size 600x250 xc:white -draw "$draw" \
  -font "$bold" -fill white -pointsize 20 -gravity northwest \
  -annotate +$((p1 + 18))+9 '1' -annotate +$((p2 + 18))+9 '2' -annotate +$((p3 + 18))+9 '3' \
  -font "$font" -pointsize 19 -annotate +$((p3 + 70))+106 '收款' \
  -fill "$ink" -pointsize 30 -gravity north \
  -annotate -206+184 '打开付款码' -annotate +0+184 '对准扫码枪' -annotate +206+184 '确认收款' \
  -strip -depth 8 "PNG24:$out"
echo "$out"
