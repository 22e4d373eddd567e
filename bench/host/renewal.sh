#!/usr/bin/env bash
# What a renewal of the web process costs: N renewals (default 10) asked for
# on the cashier screen, each timed from trigger to swap with the CPU it used,
# the frames painted around it and pictures of the window (see
# bench/host/renewal.mjs). Prints figures and asserts nothing.
set -euo pipefail
. "$(dirname "$0")/shop-window.sh"
node "$root/bench/host/renewal.mjs" "${1:-10}"
