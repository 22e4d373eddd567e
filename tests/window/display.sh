# Sourced: starts Xvfb on a free display with openbox (maximizing needs a
# window manager) and stops both when the calling script ends.
# Sets DISPLAY. Needs: Xvfb, openbox, xdpyinfo.
display_pids=()
stop_display() {
  local p
  for p in "${display_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${display_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  display_pids=()
}
start_display() {
  local n log=${1:-/dev/null}
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >>"$log" 2>&1 &
    display_pids+=($!)
    for _ in $(seq 1 50); do xdpyinfo -display ":$n" >/dev/null 2>&1 && break; sleep 0.1; done
    if xdpyinfo -display ":$n" >/dev/null 2>&1; then
      export DISPLAY=":$n"
      openbox >>"$log" 2>&1 &
      display_pids+=($!)
      # openbox is up once it owns the window manager selection
      for _ in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0; sleep 0.1; done
      echo "openbox did not start on :$n" >&2
      return 1
    fi
    stop_display  # lost the race for this display: try the next
  done
  echo "no free X display found" >&2
  return 1
}
