#!/usr/bin/env bash
# Starts kepto signed out on a private display and session bus with the
# accessibility bridge on, then runs screen_reader.py against it.
# Usage: screen_reader.sh <path to kepto>
set -uo pipefail

KEPTO=${1:?usage: screen_reader.sh <kepto>}
PYTHON=/usr/bin/python3
for tool in Xvfb xdpyinfo dbus-launch "$PYTHON"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
if ! "$PYTHON" -c 'import pyatspi' 2>/dev/null; then
  echo "SKIP: python3-pyatspi is not installed"
  exit 77
fi

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

wait_for() {
  for _ in $(seq 150); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

for n in $(seq 181 220); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    PIDS+=($!)
    export DISPLAY=":$n"
    break
  fi
done
wait_for xdpyinfo || { echo "SKIP: Xvfb did not start"; exit 77; }

unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
eval "$(dbus-launch --sh-syntax)"
export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/Kepto" && chmod 700 "$XDG_RUNTIME_DIR"

# A backend that never answers: the sign-in screen stays, and sending a code fails.
printf 'SUPABASE_URL=http://127.0.0.1:9\nSUPABASE_ANON_KEY=a11y-anon-key\n' > "$WORK/app.env"
export KEPTO_ENV_FILE=$WORK/app.env
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
"$KEPTO" >"$WORK/kepto.log" 2>&1 &
APP=$!
PIDS+=($APP)

"$PYTHON" "$(dirname "$0")/screen_reader.py" "$APP"
rc=$?
if [ $rc -ne 0 ] && [ $rc -ne 77 ]; then
  echo "--- kepto output"; cat "$WORK/kepto.log"
fi
exit $rc
