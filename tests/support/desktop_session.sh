# Sourced by the desktop test scripts: a work folder cleaned up on exit, a poll
# helper, and a private display, session bus and XDG folders.
# Exit code 77 means "skipped" to ctest.

# Skips the test unless every named tool is installed.
require_tools() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed"
      exit 77
    fi
  done
}

WORK=$(mktemp -d)
PIDS=()
# Clients first, the display last.
cleanup() {
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# Polls `$@` until it succeeds; gives up after about 15 seconds.
wait_for() {
  for _ in $(seq 150); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# start_desktop FIRST LAST WxH: Xvfb on the first free display number in
# FIRST..LAST (tests that grab keys keep to ranges of their own), a new session
# bus, and XDG folders inside $WORK. Tests running side by side can both take
# the same free-looking number: the one whose Xvfb lost that race moves on to
# the next number instead of using the other test's display (and losing it when
# that test ends). -noreset: an X server resets when its last client leaves,
# and a client connecting during the reset (openbox right after the xdpyinfo
# probe) is refused.
start_desktop() {
  local n pid
  for n in $(seq "$1" "$2"); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "${3}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    pid=$!
    export DISPLAY=":$n"
    # The display is ours only if the server holding its lock is our Xvfb; an
    # Xvfb that gave up at once is not waited for.
    wait_for sh -c "xdpyinfo || ! kill -0 $pid"
    if kill -0 "$pid" 2>/dev/null && xdpyinfo >/dev/null 2>&1 &&
      [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ]; then
      PIDS+=($pid)
      break
    fi
    kill "$pid" 2>/dev/null
    unset DISPLAY
  done
  [ -n "${DISPLAY:-}" ] || { echo "SKIP: Xvfb did not start"; exit 77; }

  unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
  eval "$(dbus-launch --sh-syntax)"
  export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
  export XDG_RUNTIME_DIR=$WORK/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

notifications_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.Notifications | grep -q "boolean true"
}

# start_shell_services: a window manager, a system tray and a notification
# daemon on the display, each checked and started again if it fell over while
# the display was settling (dunst now and then aborts at start on a fresh Xvfb).
start_shell_services() {
  start_window_manager && start_tray && start_notifications
}

start_window_manager() {
  openbox >/dev/null 2>&1 &
  PIDS+=($!)
  wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || { echo "FAIL: the window manager did not start"; return 1; }
}

# The tray takes the system-tray selection when its panel is up.
start_tray() {
  local started_tray=""
  for _ in 1 2 3; do
    trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 >/dev/null 2>&1 &
    PIDS+=($!)
    if wait_for xdotool search --name "^panel$"; then started_tray=1; break; fi
    kill "${PIDS[-1]}" 2>/dev/null
  done
  [ -n "$started_tray" ] || { echo "FAIL: the tray did not start"; return 1; }
}

start_notifications() {
  for _ in 1 2 3; do
    dunst >/dev/null 2>&1 &
    PIDS+=($!)
    wait_for notifications_up && sleep 0.5 && kill -0 "${PIDS[-1]}" 2>/dev/null && break
    kill "${PIDS[-1]}" 2>/dev/null
  done
  notifications_up || { echo "FAIL: the notification daemon did not start"; return 1; }
}
