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
# DISPLAY from the number an X server wrote to `file` (-displayfd), once it
# has; `file` goes.
use_display() {
  local file=$1 server=$2 n=
  for _ in $(seq 1 300); do
    n=$(head -n1 "$file")
    [ -n "$n" ] && break
    sleep 0.1
  done
  rm -f "$file"
  if [ -z "$n" ]; then
    echo "$server did not start" >&2
    return 1
  fi
  export DISPLAY=":$n"
}
start_display() {
  local log=${1:-/dev/null} numfile
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numfile" >>"$log" 2>&1 &
  display_pids+=($!)
  use_display "$numfile" Xvfb || return 1
  start_openbox "$log"
}
# openbox on $DISPLAY; up once it owns the window manager selection
start_openbox() {
  openbox >>"$1" 2>&1 &
  display_pids+=($!)
  for _ in $(seq 1 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox did not start on $DISPLAY" >&2
  return 1
}

# Two monitors side by side, 1920x1080 each, as RandR outputs the toolkit
# lists (DUMMY0 left, DUMMY1 right): an X server with the dummy video driver,
# whose outputs can be switched off and on again like a monitor unplugged and
# plugged in (`xrandr --output DUMMY1 --off` / `plug_second_monitor`). Xvfb
# cannot stand in: a monitor made with `xrandr --setmonitor` there has no
# output, and the toolkit skips such monitors. Needs: Xorg with
# xserver-xorg-video-dummy, xrandr, openbox.
start_two_monitors() {
  local log=${1:-/dev/null} numfile conf
  numfile=$(mktemp)
  conf=$(mktemp --suffix=.conf)
  cat >"$conf" <<'CONF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
  EndSubSection
EndSection
CONF
  Xorg -displayfd 3 -config "$conf" -noreset -nolisten tcp -logfile "${log%.log}.xorg.log" 3>"$numfile" >>"$log" 2>&1 &
  display_pids+=($!)
  use_display "$numfile" Xorg || { rm -f "$conf"; return 1; }
  rm -f "$conf"
  xrandr --newmode 1920x1080 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync
  xrandr --addmode DUMMY0 1920x1080
  xrandr --addmode DUMMY1 1920x1080
  xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary
  plug_second_monitor
  # the cashier's window opens where the pointer is: on the first monitor
  xdotool mousemove 200 200
  start_openbox "$log"
}
# The server tells its clients of the new monitor once someone asks it for
# the monitors again.
plug_second_monitor() { xrandr --output DUMMY1 --mode 1920x1080 --pos 1920x0 && xrandr --listmonitors >/dev/null; }
