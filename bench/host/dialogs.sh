#!/usr/bin/env bash
# The settlement dialog opened and closed N times (default 300) in the real
# window, the web process's memory every 250 (RENEW=MB the renewal budget,
# 150 by default, 0 never) and scans timed before and after
# (see bench/host/dialogs.mjs). Prints figures and asserts nothing.
set -euo pipefail
. "$(dirname "$0")/shop-window.sh"
node "$root/bench/host/dialogs.mjs" "${1:-300}"
