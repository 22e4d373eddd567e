#!/usr/bin/env bash
# Builds the Debian packages from an existing build (make all):
#   orvelin_<version>_amd64.deb         the terminal, its desktop entry and icons
#   orvelin-devkit_<version>_amd64.deb  the demo back-office and the print simulator
# into out/deb (DEB_OUT overrides). The version is web/package.json's.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${ORVELIN_BUILD:-$ROOT/out/build}
OUT=${DEB_OUT:-$ROOT/out/deb}
VERSION=$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' web/package.json | head -n1)
ARCH=$(dpkg --print-architecture)
MAINTAINER="Orvelin developers <dev@orvelin.example.org>"
[ -n "$VERSION" ] || { echo "no version in web/package.json" >&2; exit 1; }
for f in host/app/orvelin devkit/backoffice/orvelin-backoffice devkit/printer/orvelin-printer; do
  [ -x "$BUILD/$f" ] || { echo "missing $BUILD/$f: build first (make all)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orvelin-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$OUT"

# install_binary SRC DEST: stripped of debug symbols, as Debian ships binaries
install_binary() {
  install -D -m 0755 "$1" "$2"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$2"
}

# The window icon (host/app/icon.h) drawn at SIZE: a white ring on a rounded
# blue square, same proportions as the 32-pixel original.
draw_icon() {
  local size=$1 dest=$2
  local last=$((size - 1)) corner ring stroke c
  corner=$(awk -v s="$size" 'BEGIN { printf "%.2f", s * 6 / 32 }')
  ring=$(awk -v s="$size" 'BEGIN { printf "%.2f", s * 8.5 / 32 }')
  stroke=$(awk -v s="$size" 'BEGIN { printf "%.2f", s * 4 / 32 }')
  c=$(awk -v s="$size" 'BEGIN { printf "%.2f", s / 2 - 0.5 }')
  mkdir -p "$(dirname "$dest")"
  convert -size "${size}x${size}" xc:none -fill '#409eff' \
    -draw "roundrectangle 0,0 $last,$last $corner,$corner" \
    -fill none -stroke white -strokewidth "$stroke" \
    -draw "circle $c,$c $(awk -v c="$c" -v r="$ring" 'BEGIN { printf "%.2f", c + r }'),$c" \
    -define png:exclude-chunks=date,time -strip "PNG32:$dest"
  chmod 0644 "$dest"
}

# man_page SRC ROOT NAME...: one compressed page, under each NAME
man_page() {
  local src=$1 root=$2 dir=$2/usr/share/man/man1 first=
  shift 2
  mkdir -p "$dir"
  for name in "$@"; do
    if [ -z "$first" ]; then
      gzip -9n <"$src" >"$dir/$name.1.gz"
      first=$name
    else
      echo ".so man1/$first.1" | gzip -9n >"$dir/$name.1.gz"
    fi
    chmod 0644 "$dir/$name.1.gz"
  done
}

# doc_files PACKAGE ROOT: the copyright and changelog every package carries
doc_files() {
  local pkg=$1 dir=$2/usr/share/doc/$1
  mkdir -p "$dir"
  cat >"$dir/copyright" <<EOF
Orvelin POS ($pkg)

Copyright (C) $(date +%Y) Orvelin developers
All rights reserved. Distributed to the shops that run the terminal.
EOF
  printf '%s (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$pkg" "$VERSION" "$VERSION" "$MAINTAINER" "$(date -R -d "@$(git log -1 --format=%ct 2>/dev/null || date +%s)")" |
    gzip -9n >"$dir/changelog.gz"
  chmod 0644 "$dir/copyright" "$dir/changelog.gz"
}

# shlib_depends ROOT: the Depends of the binaries under ROOT/usr/bin, from the
# libraries they link (dpkg-shlibdeps reads debian/control in its folder)
shlib_depends() {
  local tmp
  tmp=$(mktemp -d "$work/shlibs.XXXXXX")
  mkdir -p "$tmp/debian"
  printf 'Source: orvelin\n\nPackage: orvelin\nArchitecture: any\n' >"$tmp/debian/control"
  (cd "$tmp" && dpkg-shlibdeps -O "$1"/usr/bin/*) 2>/dev/null | sed -n 's/^shlibs:Depends=//p'
}

# build_package ROOT NAME DESCRIPTION...: control file, sums and the .deb
build_package() {
  local root=$1 name=$2 synopsis=$3 long=$4 depends size
  depends=$(shlib_depends "$root")
  [ -n "$depends" ] || { echo "no dependencies found for $name" >&2; exit 1; }
  size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
  mkdir -p "$root/DEBIAN"
  cat >"$root/DEBIAN/control" <<EOF
Package: $name
Version: $VERSION
Architecture: $ARCH
Maintainer: $MAINTAINER
Installed-Size: $size
Depends: $depends
Section: misc
Priority: optional
Homepage: https://orvelin.example.org/
Description: $synopsis
$(printf '%s\n' "$long" | fold -s -w 72 | sed 's/ *$//; s/^/ /')
EOF
  (cd "$root" && find usr -type f -printf '%P\0' | sort -z | sed -z 's|^|usr/|' | xargs -0 md5sum >DEBIAN/md5sums)
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  find "$root" -type d -exec chmod 0755 {} +
  dpkg-deb --root-owner-group -Zxz --build "$root" "$OUT/${name}_${VERSION}_${ARCH}.deb" >/dev/null
  echo "$OUT/${name}_${VERSION}_${ARCH}.deb"
}

# The terminal
t=$work/orvelin
install_binary "$BUILD/host/app/orvelin" "$t/usr/bin/orvelin"
install -D -m 0644 packaging/orvelin.desktop "$t/usr/share/applications/orvelin.desktop"
for size in 16 24 32 48 64 128 256; do
  draw_icon "$size" "$t/usr/share/icons/hicolor/${size}x${size}/apps/orvelin.png"
done
man_page packaging/orvelin.1 "$t" orvelin
doc_files orvelin "$t"
build_package "$t" orvelin "retail cashier terminal" \
  "Orvelin is the cashier terminal of a retail back-office system: sales by barcode or serial-number scan, customers, held sales, mixed payments and receipt printing through a print companion. One window whose screens are compiled into the program."

# The demo servers
d=$work/orvelin-devkit
install_binary "$BUILD/devkit/backoffice/orvelin-backoffice" "$d/usr/bin/orvelin-backoffice"
install_binary "$BUILD/devkit/printer/orvelin-printer" "$d/usr/bin/orvelin-printer"
install -D -m 0644 devkit/printer/templates/retail.tpl "$d/usr/share/orvelin-devkit/templates/retail.tpl"
man_page packaging/orvelin-devkit.1 "$d" orvelin-backoffice orvelin-printer
doc_files orvelin-devkit "$d"
build_package "$d" orvelin-devkit "demo back-office and print simulator for Orvelin POS" \
  "A demo back-office server with a seeded shop and a print-companion simulator, for trying the Orvelin terminal on one machine and for testing it. Not for production use."
