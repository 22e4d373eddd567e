#!/usr/bin/env bash
# Prints the memory (PSS) of the whole terminal idle on the sign-in screen and
# with a 300-row sale, against the demo back-office, on its own Xvfb + openbox
# display. CONFIGS="accel=never;cache=viewer;..." tries engine settings
# (ORVELIN_ENGINE of the test host); ROWS and SETTLE_MS change the scenario.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ORVELIN_BUILD:-$root/out/build}
export ORVELIN_BUILD=$build
export ORVELIN_TESTHOST=${ORVELIN_TESTHOST:-$build/host/app/orvelin-testhost}
for f in "$ORVELIN_TESTHOST" "$build/devkit/backoffice/orvelin-backoffice" "$build/devkit/printer/orvelin-printer"; do
  [ -x "$f" ] || { echo "missing $f: build it first (make all)" >&2; exit 1; }
done
. "$root/tests/window/display.sh"
trap stop_display EXIT
start_display
node "$here/memory.mjs"
