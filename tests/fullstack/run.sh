#!/bin/sh
# The full-stack browser check: built terminal content, demo back-office and
# print simulator, headless Chromium. Every server listens on a free loopback
# port and is stopped by the test, which also removes its temporary folder.
#
#   tests/fullstack/run.sh [TESTS]    (from anywhere; build first with `make all`)
#
# TESTS is what `node --test` runs, relative to the top folder (default
# tests/fullstack/).
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${ORVELIN_BUILD:-$ROOT/out/build}
CHROMIUM=${CHROMIUM_PATH:-/usr/bin/chromium}

missing=0
for file in \
  "$BUILD/host/tools/orvelin-content" \
  "$BUILD/devkit/backoffice/orvelin-backoffice" \
  "$BUILD/devkit/printer/orvelin-printer" \
  "$CHROMIUM"; do
  if [ ! -x "$file" ]; then
    echo "missing: $file" >&2
    missing=1
  fi
done
for file in "$ROOT/web/dist/index.html" "$ROOT/web/node_modules/playwright-core/package.json"; do
  if [ ! -f "$file" ]; then
    echo "missing: $file" >&2
    missing=1
  fi
done
if [ "$missing" -ne 0 ]; then
  echo "build with \`make all\` at $ROOT (and \`npm ci\` in web/) first" >&2
  exit 2
fi

cd "$ROOT"
export ORVELIN_BUILD="$BUILD"
export ORVELIN_CONTENT_TOOL="${ORVELIN_CONTENT_TOOL:-$BUILD/host/tools/orvelin-content}"
# everything temporary (databases, receipts, the browser profile) goes here,
# and goes away with it, also after an interrupted run
work=$(mktemp -d "${TMPDIR:-/tmp}/orvelin-fullstack-run.XXXXXX")
export TMPDIR="$work"
# its own process group, so an interrupted run leaves no server behind
setsid node --test "${1:-tests/fullstack/}" &
pid=$!
stop() {
  kill -TERM "-$pid" 2>/dev/null || true
}
trap stop INT TERM HUP
status=0
wait "$pid" || status=$?
# a signal cuts the first wait short: wait for the group's end
n=0
while kill -0 "-$pid" 2>/dev/null; do
  n=$((n + 1))
  if [ "$n" -gt 100 ]; then kill -KILL "-$pid" 2>/dev/null || true; fi
  sleep 0.2
done
rm -rf "$work"
exit "$status"
