#!/usr/bin/env bash
# The Debian packages: builds them (make deb), checks what the terminal's
# package holds and declares, starts the terminal extracted from it on its own
# Xvfb + openbox display with a fresh home until the sign-in screen shows, and
# runs lintian on both packages (errors fail, warnings are printed).
# Stops what it started and removes its temporary folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
artifacts=${ORVELIN_DEB_ARTIFACTS:-$root/out/deb-test}
mkdir -p "$artifacts"

make -C "$root" deb >"$artifacts/build.log" 2>&1 || { tail -n 30 "$artifacts/build.log"; exit 1; }
version=$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$root/web/package.json" | head -n1)
deb=$root/out/deb/orvelin_${version}_amd64.deb
devkit=$root/out/deb/orvelin-devkit_${version}_amd64.deb

work=$(mktemp -d "${TMPDIR:-/tmp}/orvelin-deb-test.XXXXXX")
pid=
. "$root/tests/window/display.sh"
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# --- what the package holds
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin/orvelin
[ -x "$bin" ] && pass "usr/bin/orvelin" || fail "no executable usr/bin/orvelin"
desktop=$work/root/usr/share/applications/orvelin.desktop
for line in 'Type=Application' 'Exec=orvelin' 'Icon=orvelin' 'StartupWMClass=bc.merxa1'; do
  grep -qx "$line" "$desktop" 2>/dev/null && pass "desktop entry: $line" || fail "desktop entry lacks $line"
done
for size in 16 24 32 48 64 128 256; do
  png=$work/root/usr/share/icons/hicolor/${size}x${size}/apps/orvelin.png
  got=$(identify -format '%wx%h' "$png" 2>/dev/null || echo missing)
  [ "$got" = "${size}x${size}" ] && pass "icon ${size}x${size}" || fail "icon ${size}x${size}: $got"
done

# --- every library the binary links comes from a declared package
depends=$(dpkg-deb -f "$deb" Depends)
declared=" $(printf '%s' "$depends" | tr ',' '\n' | sed 's/(.*)//; s/ //g' | tr '\n' ' ') "
for lib in $(objdump -p "$bin" | awk '/NEEDED/ { print $2 }'); do
  path=$(ldd "$bin" | awk -v l="$lib" '$1 == l { print $3 }')
  # dpkg may know the library under its merged-/usr or its old path
  owner=$({ dpkg -S "$(readlink -f "$path")" || dpkg -S "$path"; } 2>/dev/null | head -n1 | cut -d: -f1 || true)
  if [ -z "$owner" ]; then fail "$lib: no package owns $path"
  elif [[ $declared == *" $owner "* ]]; then pass "$lib from $owner, declared"
  else fail "$lib comes from $owner, which Depends lacks ($depends)"; fi
done
[[ $declared == *" libwebkit2gtk-4.1-0 "* ]] && pass "depends on the WebKitGTK 4.1 runtime" || fail "no libwebkit2gtk-4.1-0 in Depends"

# --- the extracted terminal starts and shows the sign-in screen
# The sign-in screen is the only one with its primary button: a solid band of
# the theme blue far larger than the loading placeholder's dots.
blue_pixels() {
  convert "$1" -alpha off -fuzz 2% -fill black +opaque '#409eff' -fill white -opaque '#409eff' \
    -format '%[fx:round(mean*w*h)]' info:
}
# The content port is fixed: wait while another run on this machine holds it.
for _ in $(seq 1 120); do
  ss -Hltn 'sport = :47815' 2>/dev/null | grep -q . || break
  sleep 5
done
start_display "$artifacts/display.log"
mkdir -p "$work/home"
HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache XDG_CONFIG_HOME=$work/home/config \
  "$bin" >"$artifacts/terminal.log" 2>&1 &
pid=$!
window=
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  for id in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*'); do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q " = $pid\$" && window=$id
  done
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  fail "the extracted terminal opened no window: $(tail -n 5 "$artifacts/terminal.log")"
else
  pass "window of the extracted terminal"
  shown=0
  for _ in $(seq 1 120); do
    import -window "$window" "$artifacts/screen.png" 2>/dev/null || true
    n=$(blue_pixels "$artifacts/screen.png" 2>/dev/null || echo 0)
    if [ "$n" -gt 4000 ]; then shown=1; break; fi
    sleep 0.5
  done
  [ "$shown" = 1 ] && pass "sign-in screen shown ($n button pixels)" ||
    fail "no sign-in screen within 60 s, see $artifacts/screen.png"
  [ -d "$work/home/data/bc.merxa1" ] && pass "web data under the user's data folder" ||
    fail "no data folder $work/home/data/bc.merxa1"
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 || true
  code=0
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid" || code=$?
  pid=
  [ "$code" = 0 ] && pass "closing the window ends the terminal with 0" || fail "ended with $code"
fi

# --- lintian: no errors
lintian --tag-display-limit 0 "$deb" "$devkit" >"$artifacts/lintian.log" 2>&1 || true
cat "$artifacts/lintian.log"
if grep -q '^E:' "$artifacts/lintian.log"; then fail "lintian errors"; else pass "lintian: no errors"; fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all package checks passed"
