#!/usr/bin/env bash
# Cashier screen figures in the real window beside headless Chromium (see
# bench/pos/window.mjs). Needs the test host and the content tool built from
# the current web/dist. Runs on its own Xvfb + openbox display.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export ORVELIN_TESTHOST=${ORVELIN_TESTHOST:-$root/out/build/host/app/orvelin-testhost}
[ -x "$ORVELIN_TESTHOST" ] || { echo "no test host at $ORVELIN_TESTHOST: build it first (make host)" >&2; exit 1; }
. "$root/tests/window/display.sh"
trap stop_display EXIT
start_display
node "$here/window.mjs"
