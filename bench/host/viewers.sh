#!/usr/bin/env bash
# N receipt viewers (default 300) opened and closed in the real window, the
# main web process's memory before and after (see bench/host/viewers.mjs).
# Prints figures and asserts nothing.
set -euo pipefail
. "$(dirname "$0")/shop-window.sh"
node "$root/bench/host/viewers.mjs" "${1:-300}"
