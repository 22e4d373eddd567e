#!/usr/bin/env bash
# Prints start-up figures of the window beside its floor (a bare WebKitGTK
# window): process start -> focused input. Runs on its own Xvfb + openbox
# display. RUNS=n pairs (default 7); WARM=1 adds starts on a kept profile.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export ORVELIN_TESTHOST=${ORVELIN_TESTHOST:-$root/out/build/host/app/orvelin-testhost}
export ORVELIN_FLOOR=${ORVELIN_FLOOR:-$root/out/build/bench/host/orvelin-floor}
for program in "$ORVELIN_TESTHOST" "$ORVELIN_FLOOR"; do
  [ -x "$program" ] || { echo "no $program: build it first (cmake --build out/build --target $(basename "$program"))" >&2; exit 1; }
done
. "$root/tests/window/display.sh"
trap stop_display EXIT
start_display
node "$here/startup.mjs"
