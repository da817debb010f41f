#!/usr/bin/env bash
# Actions from the command line, one instance per user, and a desktop without a
# tray: `kepto --quick-save | --open-save URL | --show | --quit | --hidden` with
# no instance running and against a running one; closing with no tray minimises.
# Usage: command_line_actions.sh <path to kepto>
# With LOCALBASE_DIR (the ctest fixture's instance) the user is signed in, so the
# quick saves really store the link.
set -uo pipefail

KEPTO=${1:?usage: command_line_actions.sh <kepto>}
# shellcheck source=../support/desktop_session.sh
. "$(dirname "$0")/../support/desktop_session.sh"
require_tools Xvfb xdpyinfo xprop openbox dunst dunstctl dbus-send xdotool xclip dbus-launch curl jq timeout

fail() {
  echo "FAIL: $*"
  for log in "$WORK"/*.log; do echo "--- $(basename "$log")"; cat "$log"; done
  echo "--- locations"; cat "$WORK/location" 2>/dev/null
  echo "--- windows"; xwininfo -root -tree 2>/dev/null | grep -iE "kepto"
  exit 1
}

start_desktop 200 219 1280x800
# A window manager and notifications, and no tray of any kind.
start_window_manager || fail "the window manager did not start"
start_notifications || fail "the notification daemon did not start"

mkdir -p "$XDG_DATA_HOME/Kepto"
SIGNED_IN=""
COLLECTION=""
if [ -n "${LOCALBASE_DIR:-}" ] && [ -f "$LOCALBASE_DIR/test.env" ]; then
  # shellcheck disable=SC1091
  . "$LOCALBASE_DIR/test.env"
  printf 'SUPABASE_URL=%s\nSUPABASE_ANON_KEY=%s\n' "$SUPABASE_URL" "$SUPABASE_ANON_KEY" > "$WORK/app.env"
  api() { # method path [json] [token]
    curl -sS -X "$1" "$SUPABASE_URL$2" -H "apikey: $SUPABASE_ANON_KEY" \
      -H "Authorization: Bearer ${4:-$SUPABASE_ANON_KEY}" -H 'Content-Type: application/json' \
      -H 'Prefer: return=representation' ${3:+--data "$3"}
  }
  EMAIL="e2e-cli-$(date +%s%N)@example.com"
  api POST /auth/v1/otp "{\"email\":\"$EMAIL\",\"create_user\":true}" >/dev/null || fail "no one-time code"
  CODE=$(curl -sS -G "$MAILBOX_URL" --data-urlencode "email=$EMAIL" | jq -r '.[0].code')
  SESSION=$(api POST /auth/v1/verify "{\"type\":\"email\",\"email\":\"$EMAIL\",\"token\":\"$CODE\"}")
  TOKEN=$(jq -r '.access_token // empty' <<<"$SESSION")
  [ -n "$TOKEN" ] || fail "sign-in refused: $SESSION"
  (umask 077 && printf '%s' "$SESSION" > "$XDG_DATA_HOME/Kepto/session.json")
  COLLECTION=$(api POST /rest/v1/collections '{"name":"CLI"}' "$TOKEN" | jq -r '.[0].id // empty')
  [ -n "$COLLECTION" ] || fail "no collection"
  SIGNED_IN=1
else
  printf 'SUPABASE_URL=http://127.0.0.1:9\nSUPABASE_ANON_KEY=e2e-anon-key\n' > "$WORK/app.env"
fi
jq -n --arg collection "$COLLECTION" \
  'if $collection == "" then {} else {last_collection_id: $collection} end' > "$XDG_DATA_HOME/Kepto/preferences.json"
export KEPTO_ENV_FILE=$WORK/app.env KEPTO_TEST_LOCATION_FILE=$WORK/location

NAME=app.kepto.Kepto
# The process holding the instance's name on the session bus, if any.
instance_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$NAME" 2>/dev/null | awk '/uint32/ { print $2 }'
}
no_instance() { [ -z "$(instance_pid)" ]; }
# The main window (the only window of the application without a tray), shown or not.
main_window() {
  for w in $(xdotool search --class '^kepto$' 2>/dev/null); do
    (eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" && [ "$WIDTH" -ge 200 ] && echo "$w")
  done | head -n1
}
visible_window() {
  for w in $(xdotool search --onlyvisible --class '^kepto$' 2>/dev/null); do
    (eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" && [ "$WIDTH" -ge 200 ] && echo "$w")
  done | head -n1
}
window_shown() { [ -n "$(visible_window)" ]; }
window_hidden() { [ -z "$(visible_window)" ]; }
# Minimised as the window manager sees it: iconic, and hidden in the EWMH state.
minimised() {
  local w
  w=$(main_window)
  [ -n "$w" ] && xprop -id "$w" WM_STATE | grep -q "Iconic" &&
    xprop -id "$w" _NET_WM_STATE | grep -q "_NET_WM_STATE_HIDDEN"
}
top_location() { tail -n1 "$WORK/location"; }
clip() {
  printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
  PIDS+=($!)
  wait_for test "$(xclip -selection clipboard -o 2>/dev/null)" = "$1"
}
notified() { [ "$(dunstctl count displayed)" -gt 0 ]; }
last_notice() { dunstctl history | jq -r '.data[0][0] | "\(.summary.data)|\(.body.data)"'; }
saved_urls() { api GET "/rest/v1/items?select=url&collection_id=eq.$COLLECTION&order=created_at" "" "$TOKEN" | jq -r '.[].url'; }
# A later start: hands its action over and ends at once, with 0.
hand_over() {
  timeout 20 "$KEPTO" "$@" >>"$WORK/later.log" 2>&1
  local code=$?
  [ "$code" = 0 ] || fail "kepto $* ended with $code"
}

# The version, without a display or a session.
VERSION=$(env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS "$KEPTO" --version)
[[ "$VERSION" =~ ^Kepto\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version said: $VERSION"
echo "version: $VERSION"

# No instance running: --quit has nothing to end and starts nothing.
hand_over --quit
no_instance || fail "--quit left an instance"
[ -z "$(main_window)" ] || fail "--quit made a window"
echo "--quit with none running: nothing started"

# No instance running: --quick-save starts Kepto hidden and saves the clipboard's link.
LINK1="http://127.0.0.1:9/cli-first-$RANDOM"
clip "$LINK1"
dunstctl close-all
"$KEPTO" --quick-save >"$WORK/first.log" 2>&1 &
APP=$!
PIDS+=($APP)
wait_for notified || fail "the first quick save did not notify"
dunstctl close-all
NOTICE=$(last_notice)
echo "quick save, none running: $NOTICE"
window_hidden || fail "--quick-save showed the window"
# No tray to come back through: the window waits minimised in the task list.
wait_for minimised || fail "started hidden without a tray, the window is not minimised"
kill -0 "$APP" 2>/dev/null || fail "the instance ended after its quick save"
[ "$(instance_pid)" = "$APP" ] || fail "the instance's name is held by $(instance_pid), not $APP"
if [ -n "$SIGNED_IN" ]; then
  [ "$NOTICE" = "✓ Kepto에 저장했어요|$LINK1" ] || fail "quick save reported: $NOTICE"
  [ "$(saved_urls)" = "$LINK1" ] || fail "the collection holds: $(saved_urls)"
fi

# A second plain start shows the first's window and ends: one instance.
hand_over
wait_for window_shown || fail "a second start did not show the window"
kill -0 "$APP" 2>/dev/null || fail "the first instance ended"
[ "$(instance_pid)" = "$APP" ] || fail "the name moved to $(instance_pid)"
[ "$(xdotool search --onlyvisible --class '^kepto$' | wc -l)" = 1 ] || fail "more than one window is shown"
echo "second start: the first's window shown, one instance"

# --open-save with a link, to the running instance.
hand_over --open-save 'https://example.com/a?b=c&d=e#top'
if [ -n "$SIGNED_IN" ]; then
  on_save() { [ "$(top_location)" = "/save?url=https%3A%2F%2Fexample.com%2Fa%3Fb%3Dc%26d%3De%23top" ]; }
  wait_for on_save || fail "--open-save landed on $(top_location)"
else
  # The guard keeps a signed-out user where they are.
  sleep 1
  [ "$(top_location)" = "/auth/sign-in" ] || fail "signed out, --open-save landed on $(top_location)"
fi
echo "--open-save: at $(top_location)"

# Closing with no tray minimises the window (it stays in the task list) and says how to quit.
dunstctl close-all
WINDOW=$(visible_window)
xdotool windowactivate --sync "$WINDOW" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
wait_for minimised || fail "closing without a tray did not minimise the window: $(xprop -id "$WINDOW" WM_STATE _NET_WM_STATE)"
kill -0 "$APP" 2>/dev/null || fail "closing ended the application"
wait_for notified || fail "no notification said how to quit"
dunstctl close-all
NOTICE=$(last_notice)
echo "closed without a tray: minimised; told: $NOTICE"
[[ "$NOTICE" == "Kepto는 계속 실행 중이에요|"*"종료"* ]] || fail "the notice was: $NOTICE"
jq -e '.no_tray_notice_shown == true' "$XDG_DATA_HOME/Kepto/preferences.json" >/dev/null \
  || fail "the notice was not remembered"

# --show brings it back; a second close minimises again without a second notice.
hand_over --show
wait_for window_shown || fail "--show did not bring the minimised window back"
minimised && fail "--show left the window minimised"
xdotool windowactivate --sync "$(visible_window)" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
wait_for minimised || fail "the second close did not minimise"
sleep 1
[ "$(dunstctl count displayed)" = 0 ] || fail "the notice came again: $(dunstctl history | jq -c '.data[0][0].summary')"
echo "--show: back; second close: minimised, nothing said"

# --quick-save to the running instance: saved, the window left as it was.
LINK2="http://127.0.0.1:9/cli-second-$RANDOM"
clip "$LINK2"
hand_over --quick-save
wait_for notified || fail "the quick save handed over did not notify"
dunstctl close-all
NOTICE=$(last_notice)
echo "quick save, handed over: $NOTICE"
minimised || fail "the quick save changed the window"
if [ -n "$SIGNED_IN" ]; then
  [ "$NOTICE" = "✓ Kepto에 저장했어요|$LINK2" ] || fail "quick save reported: $NOTICE"
  [ "$(saved_urls | tail -n1)" = "$LINK2" ] || fail "the collection holds: $(saved_urls)"
fi

# --quit ends the running instance.
hand_over --quit
for _ in $(seq 100); do
  kill -0 "$APP" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$APP" 2>/dev/null && fail "--quit did not end the instance"
wait "$APP"
echo "--quit: the instance ended with $?"
wait_for no_instance || fail "the name is still held"

# Two starts at login at the same moment: one instance, no window.
"$KEPTO" --hidden >"$WORK/login-a.log" 2>&1 &
A=$!
PIDS+=($A)
"$KEPTO" --hidden >"$WORK/login-b.log" 2>&1 &
B=$!
PIDS+=($B)
one_left() { [ "$(kill -0 "$A" 2>/dev/null && echo a)$(kill -0 "$B" 2>/dev/null && echo b)" != ab ]; }
wait_for one_left || fail "two instances run side by side"
wait_for test -n "$(instance_pid)" || fail "no instance holds the name"
SURVIVOR=$(instance_pid)
[ "$SURVIVOR" = "$A" ] || [ "$SURVIVOR" = "$B" ] || fail "the name is held by $SURVIVOR"
kill -0 "$SURVIVOR" 2>/dev/null || fail "the instance holding the name is gone"
sleep 1
window_hidden || fail "a start at login showed the window"
wait_for minimised || fail "started at login without a tray, the window is not minimised"
echo "two starts at login: one instance ($SURVIVOR), the window minimised"
hand_over --quit
for _ in $(seq 100); do
  kill -0 "$SURVIVOR" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$SURVIVOR" 2>/dev/null && fail "--quit did not end the instance started at login"
echo "PASS"
