#!/usr/bin/env bash
# Runs every test of the project on a fresh Debian 12 machine: installs what
# is missing (scripts/deps.sh; make runs npm ci), builds web -> assets -> host
# and devkit (make all), then runs these stages in order, each one even when
# an earlier one failed, and names the failed ones at the end:
#   C++ tests         ctest in out/build, all but the window label
#   web unit tests    Vitest, web/tests
#   browser tests     web/e2e/*.spec.js in headless Chromium (npm run e2e)
#   full-stack tests  tests/fullstack/run.sh: the demo servers, the short soak,
#                     the counter against a slow or failing back-office
#   window tests      tests/window/run.sh: the real window under Xvfb and openbox
#   fuzz targets      scripts/fuzz.sh --check: kept findings and a short run each
#   package tests     tests/deb/run.sh: make deb, the extracted terminal, lintian
set -euo pipefail
cd "$(dirname "$0")/.."
export CI="${CI:-}"

bash scripts/deps.sh
make all

declare -a failed=()
stage() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: ok"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

stage "C++ tests" ctest --test-dir out/build --output-on-failure -j2 -LE window
stage "web unit tests" bash -c 'cd web && npm test --silent'
stage "browser tests" bash -c 'cd web && npm run e2e --silent'
if [ -f tests/fullstack/run.sh ]; then stage "full-stack tests" bash tests/fullstack/run.sh; fi
stage "window tests" bash tests/window/run.sh
stage "fuzz targets" bash scripts/fuzz.sh --check
stage "package tests" bash tests/deb/run.sh

if ((${#failed[@]})); then
  echo "failed stages: ${failed[*]}"
  exit 1
fi
echo "all test stages passed"
