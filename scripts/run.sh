#!/usr/bin/env bash
# Runs the terminal for real on one machine: the demo back-office, the print
# companion simulator and the window. Stops both servers when the window closes.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/deps.sh
make all

BIN=out/build
VAR=${ORVELIN_VAR:-$ROOT/var}
mkdir -p "$VAR/prints"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

wait_line() {  # wait until a log file shows the server's ready line
  for _ in $(seq 1 100); do grep -q "listening on" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "server did not start, see $1" >&2; return 1
}

"$BIN/devkit/backoffice/orvelin-backoffice" --db "$VAR/demo.db" >"$VAR/backoffice.log" 2>&1 &
pids+=($!)
"$BIN/devkit/printer/orvelin-printer" --out "$VAR/prints" >"$VAR/printer.log" 2>&1 &
pids+=($!)
wait_line "$VAR/backoffice.log"
wait_line "$VAR/printer.log"
echo "demo back-office: http://127.0.0.1:8780 (log $VAR/backoffice.log)"
echo "print simulator:  ws://127.0.0.1:3676, receipts in $VAR/prints"

if [ -z "${DISPLAY:-}" ]; then
  # No display: run a virtual one with a window manager (maximize needs one).
  disp=:${ORVELIN_DISPLAY:-77}
  Xvfb "$disp" -screen 0 1920x1080x24 -nolisten tcp >"$VAR/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do xdpyinfo -display "$disp" >/dev/null 2>&1 && break; sleep 0.1; done
  DISPLAY=$disp openbox >"$VAR/openbox.log" 2>&1 &
  pids+=($!)
  export DISPLAY=$disp
  echo "no display found: the window runs on the virtual display $disp"
  echo "look at it with:  import -display $disp -window root /tmp/orvelin.png"
fi

set +e
"$BIN/host/app/orvelin"
code=$?
echo "terminal ended with code $code"
exit $code
