#!/usr/bin/env bash
# The desktop shell end to end: window, close-to-tray, global hotkeys, tray menu.
# Usage: desktop_shell.sh <path to kepto>
# With LOCALBASE_DIR (the ctest fixture's instance) the user is signed in through
# localbase first, so the hotkeys reach the save screen and really save; without
# it the run is signed out and the guard keeps it on the sign-in screen.
set -uo pipefail

KEPTO=${1:?usage: desktop_shell.sh <kepto>}
# shellcheck source=../support/desktop_session.sh
. "$(dirname "$0")/../support/desktop_session.sh"
require_tools Xvfb xdpyinfo xprop openbox trayer dunst dunstctl dbus-send xdotool xclip dbus-launch curl jq

fail() {
  echo "FAIL: $*"
  echo "--- kepto output"; cat "$WORK/kepto.log" 2>/dev/null
  echo "--- locations"; cat "$WORK/location" 2>/dev/null
  echo "--- windows"; xwininfo -root -tree 2>/dev/null | grep -iE "kepto|trayer|panel"
  exit 1
}

# A display of our own: the hotkey grabs must not meet other tests' windows.
start_desktop 140 180 1400x900

# The tray takes the system-tray selection when its panel is up.
start_shell_services || fail "the desktop services did not start"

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
  EMAIL="e2e-$(date +%s%N)@example.com"
  api POST /auth/v1/otp "{\"email\":\"$EMAIL\",\"create_user\":true}" >/dev/null || fail "no one-time code"
  CODE=$(curl -sS -G "$MAILBOX_URL" --data-urlencode "email=$EMAIL" | jq -r '.[0].code')
  SESSION=$(api POST /auth/v1/verify "{\"type\":\"email\",\"email\":\"$EMAIL\",\"token\":\"$CODE\"}")
  TOKEN=$(jq -r '.access_token // empty' <<<"$SESSION")
  [ -n "$TOKEN" ] || fail "sign-in refused: $SESSION"
  # The session an earlier run would have kept.
  (umask 077 && printf '%s' "$SESSION" > "$XDG_DATA_HOME/Kepto/session.json")
  COLLECTION=$(api POST /rest/v1/collections '{"name":"E2E"}' "$TOKEN" | jq -r '.[0].id // empty')
  [ -n "$COLLECTION" ] || fail "no collection"
  SIGNED_IN=1
else
  printf 'SUPABASE_URL=http://127.0.0.1:9\nSUPABASE_ANON_KEY=e2e-anon-key\n' > "$WORK/app.env"
fi

# Preferences: show-window (Ctrl+Shift+O) and quick save (Ctrl+Shift+D) on, the last collection.
jq -n --arg collection "$COLLECTION" '{
  hk_showWindow_usage: 458770, hk_showWindow_label: "O", hk_showWindow_mods: ["control", "shift"],
  hk_showWindow_enabled: true,
  hk_quickSave_usage: 458759, hk_quickSave_label: "D", hk_quickSave_mods: ["control", "shift"],
  hk_quickSave_enabled: true
} + (if $collection == "" then {} else {last_collection_id: $collection} end)' \
  > "$XDG_DATA_HOME/Kepto/preferences.json"

export KEPTO_ENV_FILE=$WORK/app.env KEPTO_TEST_LOCATION_FILE=$WORK/location
"$KEPTO" >"$WORK/kepto.log" 2>&1 &
APP=$!
PIDS+=($APP)

# "<id> <x> <y> <width> <height>" of the application's windows (the tray icon's too).
kepto_windows() {
  local only=${1:-}
  for w in $(xdotool search $only --class '^kepto$' 2>/dev/null); do
    (eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" && echo "$w $X $Y $WIDTH $HEIGHT")
  done
}
# The main window when it is shown (the docked icon is small and never counts).
visible_window() { kepto_windows --onlyvisible | awk '$4 >= 200 { print $1; exit }'; }
# The centre of the icon docked in the tray.
tray_icon_centre() { kepto_windows --onlyvisible | awk '$4 < 64 && $5 < 64 && $4 > 4 { print int($2 + $4 / 2), int($3 + $5 / 2); exit }'; }
window_shown() { [ -n "$(visible_window)" ]; }
window_hidden() { [ -z "$(visible_window)" ]; }
top_location() { tail -n1 "$WORK/location"; }

wait_for window_shown || fail "the window did not appear"
wait_for test -s "$WORK/location" || fail "no location was reported"
WINDOW=$(visible_window)
START=$(top_location)
echo "window $WINDOW at $START"
if [ -n "$SIGNED_IN" ]; then
  [ "$START" = "/" ] || fail "the restored session did not lead home: $START"
else
  [ "$START" = "/auth/sign-in" ] || fail "signed out, the start is $START"
fi

# Where the user leaves the window: moved and resized through the window manager.
window_geometry() { kepto_windows --onlyvisible | awk -v w="$(visible_window)" '$1 == w { print $2, $3, $4, $5 }'; }
xdotool windowmove --sync "$WINDOW" 173 91 >/dev/null 2>&1 || true
xdotool windowsize --sync "$WINDOW" 900 640 >/dev/null 2>&1 || true
sleep 0.5
LEFT=$(window_geometry)
echo "left at $LEFT"

# The close button hides the window; the process stays.
xdotool windowactivate --sync "$WINDOW" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
wait_for window_hidden || fail "closing did not hide the window"
sleep 0.5
kill -0 "$APP" 2>/dev/null || fail "closing ended the application"
echo "closed: hidden, still running"

# The show-window hotkey brings it back with the same screen, where it was left.
xdotool key --clearmodifiers ctrl+shift+o
wait_for window_shown || fail "the show-window hotkey did not bring the window back"
[ "$(top_location)" = "$START" ] || fail "the screen changed: $(top_location)"
back_where_left() { [ "$(window_geometry)" = "$LEFT" ]; }
wait_for back_where_left || fail "the window came back at $(window_geometry), not where it was left ($LEFT)"
echo "show-window hotkey: back at $START, at $LEFT"

# The open-save hotkey (Ctrl+Shift+S, on by default) with a link on the clipboard.
xdotool windowactivate --sync "$WINDOW" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
wait_for window_hidden || fail "closing did not hide the window"
clip() {
  printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
  PIDS+=($!)
  wait_for test "$(xclip -selection clipboard -o 2>/dev/null)" = "$1"
}
clip 'look at https://example.com/a?b=c&d=e#top please'
: > "$WORK/location"
xdotool key --clearmodifiers ctrl+shift+s
wait_for window_shown || fail "the open-save hotkey did not show the window"
wait_for test -s "$WORK/location" || fail "the open-save hotkey did not navigate"
echo "open-save hotkey: at $(top_location)"
if [ -n "$SIGNED_IN" ]; then
  [ "$(top_location)" = "/save?url=https%3A%2F%2Fexample.com%2Fa%3Fb%3Dc%26d%3De%23top" ] \
    || fail "open-save landed on $(top_location)"
else
  [ "$(top_location)" = "/auth/sign-in" ] || fail "signed out, open-save landed on $(top_location)"
fi

# The quick-save hotkey leaves the hidden window hidden and reports by notification.
xdotool windowactivate --sync "$(visible_window)" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
wait_for window_hidden || fail "closing did not hide the window"
LINK="http://127.0.0.1:9/e2e-$RANDOM"
clip "$LINK"
dunstctl close-all
notified() { [ "$(dunstctl count displayed)" -gt 0 ]; }
xdotool key --clearmodifiers ctrl+shift+d
wait_for notified || fail "no notification reached the daemon"
dunstctl close-all
NOTICE=$(dunstctl history | jq -r '.data[0][0] | "\(.summary.data)|\(.body.data)"')
echo "quick-save notification: $NOTICE"
window_hidden || fail "quick save showed the window"
if [ -n "$SIGNED_IN" ]; then
  [ "$NOTICE" = "✓ Kepto에 저장했어요|$LINK" ] || fail "quick save reported: $NOTICE"
  SAVED=$(api GET "/rest/v1/items?select=url&collection_id=eq.$COLLECTION" "" "$TOKEN" | jq -r '.[].url')
  [ "$SAVED" = "$LINK" ] || fail "the collection holds: $SAVED"
else
  [ "${NOTICE%%|*}" = "저장할 컬렉션이 아직 없어요" ] || fail "quick save reported: $NOTICE"
fi

# The tray icon is docked: a left click shows the hidden window.
icon_docked() { [ -n "$(tray_icon_centre)" ]; }
wait_for icon_docked || fail "the tray icon is not docked"
read -r ICON_X ICON_Y <<<"$(tray_icon_centre)"
xdotool mousemove --sync "$ICON_X" "$ICON_Y" click 1
wait_for window_shown || fail "a left click on the tray icon did not show the window"
echo "tray left click: shown"

# Right click opens the tray menu: its first entry, "Kepto 열기", shows the window.
xdotool windowactivate --sync "$(visible_window)" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
wait_for window_hidden || fail "closing did not hide the window"
xdotool mousemove --sync "$ICON_X" "$ICON_Y" click 3
sleep 0.5
xdotool key Down Return
wait_for window_shown || fail "the tray menu's first entry did not show the window"
echo "tray menu, first entry: shown"

# Its last entry, "종료", ends the process although closing is prevented.
xdotool mousemove --sync "$ICON_X" "$ICON_Y" click 3
sleep 0.5
xdotool key Up Return
for _ in $(seq 100); do
  kill -0 "$APP" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$APP" 2>/dev/null && fail "the tray's quit entry did not end the application"
wait "$APP"
echo "tray quit: ended with $?"
echo "PASS"
