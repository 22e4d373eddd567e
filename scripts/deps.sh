#!/usr/bin/env bash
# Installs every system package the terminal, its tools and its tests need.
# Safe to re-run: apt only installs what is missing.
set -euo pipefail
PKGS=(
  build-essential cmake pkg-config ninja-build
  libwebkit2gtk-4.1-dev libsoup-3.0-dev libbrotli-dev libssl-dev
  libgtest-dev libgmock-dev
  libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev zlib1g-dev
  clang-14 libclang-rt-14-dev
  libwebsocketpp-dev libboost-dev libasio-dev libunistring-dev
  xvfb openbox webkit2gtk-driver x11-utils imagemagick xdotool python3
  dbus ibus ibus-gtk3 ibus-libpinyin
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  lintian
  chromium fonts-noto-cjk
  nodejs npm
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm may come from outside Debian (a newer Node already on PATH): keep it
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=(); for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done; missing=("${tmp[@]}")
fi
if ((${#missing[@]})); then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
