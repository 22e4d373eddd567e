#!/bin/sh
# The soak: N sales (default 1000) through the built terminal content, the
# demo back-office and the print simulator, with the same servers, clean-up
# and prerequisites as the full-stack check.
#
#   bash tests/soak/run.sh [N]
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export ORVELIN_SOAK_SALES="${1:-1000}"
exec sh "$ROOT/tests/fullstack/run.sh" tests/soak/soak.test.js
