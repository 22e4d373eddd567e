#!/usr/bin/env bash
# A day at the counter in the real window: N sales (default 1000) against the
# demo back-office and the print simulator, figures every 100 sales (see
# bench/host/day.mjs; RENEW=MB the renewal budget, 150 by default, 0 never).
# Prints figures and asserts nothing.
set -euo pipefail
. "$(dirname "$0")/shop-window.sh"
node "$root/bench/host/day.mjs" "${1:-1000}"
