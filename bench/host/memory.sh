#!/usr/bin/env bash
# Prints the memory (PSS) of the whole terminal idle on the sign-in screen and
# with a 300-row sale, against the demo back-office, on its own Xvfb + openbox
# display. CONFIGS="accel=never;cache=viewer;..." tries engine settings
# (ORVELIN_ENGINE of the test host); ROWS and SETTLE_MS change the scenario.
set -euo pipefail
. "$(dirname "$0")/shop-window.sh"
node "$root/bench/host/memory.mjs"
