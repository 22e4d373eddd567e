#!/usr/bin/env bash
# Prints start-up figures of the window: process start -> first paint of the
# start document. Runs on its own Xvfb + openbox display. RUNS=n (default 5).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export ORVELIN_TESTHOST=${ORVELIN_TESTHOST:-$root/out/build/host/app/orvelin-testhost}
[ -x "$ORVELIN_TESTHOST" ] || { echo "no test host at $ORVELIN_TESTHOST: build it first (make host)" >&2; exit 1; }
. "$root/tests/window/display.sh"
trap stop_display EXIT
start_display
node "$here/startup.mjs"
