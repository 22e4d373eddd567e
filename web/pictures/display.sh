#!/usr/bin/env bash
# Takes pictures/display.png, the customer display during a sale, for
# web/README.md: the display's window test on two monitors (an X server of
# its own, in a network namespace of its own, as the window tests run), with
# the picture taken after the third scan. Needs what tests/window/run.sh
# needs, and a build (make all).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export ORVELIN_TESTHOST=${ORVELIN_TESTHOST:-$root/out/build/host/app/orvelin-testhost}
export ORVELIN_DISPLAY_PICTURE=$here/display.png
unshare -n bash -c '
  set -euo pipefail
  ip link set lo up
  . "$0/tests/window/display.sh"
  trap stop_display EXIT
  start_two_monitors /dev/null
  node --test --test-name-pattern="opens full-screen|scans" "$0/tests/window/display.test.mjs" >/dev/null
' "$root"
echo "wrote $ORVELIN_DISPLAY_PICTURE"
