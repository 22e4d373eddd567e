# Sourced: starts Xvfb on a display it picks itself (-displayfd, so parallel
# runs never share one) with openbox (maximizing needs a window manager), and
# stops both when asked. Sets DISPLAY. Needs: Xvfb, openbox, xprop.
display_pids=()
stop_display() {
  local p
  for p in "${display_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${display_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  display_pids=()
}
start_display() {
  local log=${1:-/dev/null} numfile n=
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numfile" >>"$log" 2>&1 &
  display_pids+=($!)
  for _ in $(seq 1 300); do
    n=$(head -n1 "$numfile")
    [ -n "$n" ] && break
    sleep 0.1
  done
  rm -f "$numfile"
  if [ -z "$n" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$n"
  openbox >>"$log" 2>&1 &
  display_pids+=($!)
  # openbox is up once it owns the window manager selection
  for _ in $(seq 1 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox did not start on $DISPLAY" >&2
  return 1
}
