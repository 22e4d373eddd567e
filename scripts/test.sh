#!/usr/bin/env bash
# Runs every test of the project on a fresh Debian 12 machine: installs what
# is missing, builds web -> assets -> host and devkit, then runs the C++ tests,
# the web unit tests, the browser tests and the real window under Xvfb.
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
