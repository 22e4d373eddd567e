#!/usr/bin/env bash
# The real window tests: Xvfb + openbox on a free display, orvelin-testhost
# driven through WebKitWebDriver. Stops everything it started.
# ORVELIN_TESTHOST overrides the test host (default out/build/host/app/orvelin-testhost).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export ORVELIN_TESTHOST=${ORVELIN_TESTHOST:-$root/out/build/host/app/orvelin-testhost}
export ORVELIN_RELEASE=${ORVELIN_RELEASE:-$(dirname "$ORVELIN_TESTHOST")/orvelin}
export ORVELIN_FIXTUREHOST=${ORVELIN_FIXTUREHOST:-$(dirname "$ORVELIN_TESTHOST")/orvelin-fixturehost}
export ORVELIN_WINDOW_ARTIFACTS=${ORVELIN_WINDOW_ARTIFACTS:-$root/out/window-test}
[ -x "$ORVELIN_TESTHOST" ] || { echo "no test host at $ORVELIN_TESTHOST: build it first (make host)" >&2; exit 1; }
mkdir -p "$ORVELIN_WINDOW_ARTIFACTS"

. "$here/display.sh"
trap stop_display EXIT
start_display "$ORVELIN_WINDOW_ARTIFACTS/display.log"
# One host at a time: the content origin's port is fixed.
node --test --test-concurrency=1 "$here/window.test.mjs" "$here/startup.test.mjs" "$here/recovery.test.mjs" "$here/renewal.test.mjs" "$here/input.test.mjs"
# The customer display needs two monitors.
stop_display
start_two_monitors "$ORVELIN_WINDOW_ARTIFACTS/two-monitors.log"
node --test "$here/display.test.mjs"
