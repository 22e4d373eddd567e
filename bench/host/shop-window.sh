# Sourced by the window benchmarks that run against the demo shop: checks
# that the test host, the demo back-office and the print simulator are built
# (ORVELIN_BUILD, out/build by default) and starts a virtual display of its
# own, stopped when the script ends.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${ORVELIN_BUILD:-$root/out/build}
export ORVELIN_BUILD=$build
export ORVELIN_TESTHOST=${ORVELIN_TESTHOST:-$build/host/app/orvelin-testhost}
for f in "$ORVELIN_TESTHOST" "$build/devkit/backoffice/orvelin-backoffice" "$build/devkit/printer/orvelin-printer"; do
  [ -x "$f" ] || { echo "missing $f: build it first (make all)" >&2; exit 1; }
done
. "$root/tests/window/display.sh"
trap stop_display EXIT
start_display
