# A virtual X server with a window manager, for the scripts that run the programs without a
# desktop (scripts/demo --headless, test-x11, the screenshot scripts). Sourced, not run:
#
#   . scripts/x11-session.sh
#   x11_start :140 1280x800 || exit 1     Xvfb on :140, then openbox; back once openbox manages
#                                          the screen (process ids in x11_xvfb and x11_wm)
#   x11_stop                               ends both and waits until they have gone
#
# Needs Xvfb, openbox, xdpyinfo and xprop (packages xvfb, openbox, x11-utils).

x11_xvfb=""
x11_wm=""

# x11_wait_server DISPLAY [PID]: until the X server on DISPLAY answers (10 s at most); fails at
# once when the server's process PID has ended (the display was taken, or Xvfb could not start).
x11_wait_server() {
  local i
  for i in $(seq 1 100); do
    DISPLAY="$1" xdpyinfo >/dev/null 2>&1 && return 0
    if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "$(basename "$0"): the X server $1 did not start" >&2
  return 1
}

# x11_wait_wm DISPLAY [PID]: until a window manager manages the screen of DISPLAY (10 s at
# most): it names its check window on the root window (_NET_SUPPORTING_WM_CHECK), which openbox
# does once it has taken the screen over.
x11_wait_wm() {
  local i
  for i in $(seq 1 100); do
    DISPLAY="$1" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "$(basename "$0"): no window manager took the screen of $1" >&2
  return 1
}

# x11_start DISPLAY SCREEN
x11_start() {
  Xvfb "$1" -screen 0 "${2}x24" -nolisten tcp >/dev/null 2>&1 &
  x11_xvfb=$!
  x11_wait_server "$1" "$x11_xvfb" || return 1
  DISPLAY="$1" openbox >/dev/null 2>&1 &
  x11_wm=$!
  x11_wait_wm "$1" "$x11_wm"
}

x11_stop() {
  local p
  for p in $x11_wm $x11_xvfb; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  x11_wm=""
  x11_xvfb=""
}
