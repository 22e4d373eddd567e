#!/usr/bin/env bash
# The C++ of host/, devkit/, fuzz/, bench/ and build/ in one style: headers
# end in .h, test files in _test.cpp, functions declared in headers are
# camelCase, and test support (a file whose first comment says so) lies in a
# tests/ or testing/ folder, out of the production folders. Names each file
# that breaks a rule and fails when there is one.
# Usage: tests/layout/run.sh [tree]   (default: this checkout)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" || exit 2
dirs=(host devkit fuzz bench build)
failures=0
report() { echo "$1: $2"; failures=$((failures + 1)); }

while IFS= read -r f; do report "$f" "a header ends in .h"; done \
  < <(find "${dirs[@]}" -name '*.hpp')
while IFS= read -r f; do report "$f" "a test file is named *_test.cpp"; done \
  < <(find "${dirs[@]}" -name 'test_*.cpp')
while IFS= read -r f; do report "$f" "test support lies in tests/ or testing/"; done \
  < <(grep -rlE --include='*.h' --include='*.cpp' '^// Test support' "${dirs[@]}" | grep -vE '/(tests|testing)/')
# `type name(` at the start of a line: a declaration, or a definition in the
# header; overrides of a library's virtuals keep the library's names.
while IFS= read -r hit; do report "${hit%%:*}" "a function is named in camelCase: $(echo "${hit#*:*:}" | sed 's/^ *//')"; done \
  < <(grep -rnE --include='*.h' '^ *([A-Za-z_][A-Za-z0-9_:<>]*[*&]* +)+[*&]*[a-z][a-z0-9]*_[a-z0-9_]* *\(' "${dirs[@]}" \
        | grep -vE ':[0-9]+: *(return|else|case|delete|new|throw|co_return|co_await) |\boverride\b')

[ "$failures" -eq 0 ] && echo "layout: ok"
[ "$failures" -eq 0 ]
