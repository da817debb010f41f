#!/usr/bin/env bash
# The save screen end to end: the open-save hotkey on a hidden window fills the
# form with the clipboard's link, pressed again it shows the newer link, and a
# save stores the row and lands home (the save screen stood alone).
# Usage: save_screen.sh <path to kepto>; needs LOCALBASE_DIR (the ctest fixture).
set -uo pipefail

KEPTO=${1:?usage: save_screen.sh <kepto>}
# shellcheck source=../support/desktop_session.sh
. "$(dirname "$0")/../support/desktop_session.sh"
require_tools Xvfb xdpyinfo openbox xdotool xclip dbus-launch curl jq
if [ -z "${LOCALBASE_DIR:-}" ] || [ ! -f "$LOCALBASE_DIR/test.env" ]; then
  echo "SKIP: no localbase instance"
  exit 77
fi

fail() {
  echo "FAIL: $*"
  echo "--- kepto output"; cat "$WORK/kepto.log" 2>/dev/null
  echo "--- locations"; cat "$WORK/location" 2>/dev/null
  exit 1
}

start_desktop 181 220 1280x860
openbox >/dev/null 2>&1 &
PIDS+=($!)
sleep 0.5

# shellcheck disable=SC1091
. "$LOCALBASE_DIR/test.env"
api() { # method path [json] [token]
  curl -sS -X "$1" "$SUPABASE_URL$2" -H "apikey: $SUPABASE_ANON_KEY" \
    -H "Authorization: Bearer ${4:-$SUPABASE_ANON_KEY}" -H 'Content-Type: application/json' \
    -H 'Prefer: return=representation' ${3:+--data "$3"}
}
mkdir -p "$XDG_DATA_HOME/Kepto"
printf 'SUPABASE_URL=%s\nSUPABASE_ANON_KEY=%s\n' "$SUPABASE_URL" "$SUPABASE_ANON_KEY" > "$WORK/app.env"
EMAIL="e2e-save-$(date +%s%N)@example.com"
api POST /auth/v1/otp "{\"email\":\"$EMAIL\",\"create_user\":true}" >/dev/null || fail "no one-time code"
CODE=$(curl -sS -G "$MAILBOX_URL" --data-urlencode "email=$EMAIL" | jq -r '.[0].code')
SESSION=$(api POST /auth/v1/verify "{\"type\":\"email\",\"email\":\"$EMAIL\",\"token\":\"$CODE\"}")
TOKEN=$(jq -r '.access_token // empty' <<<"$SESSION")
[ -n "$TOKEN" ] || fail "sign-in refused: $SESSION"
(umask 077 && printf '%s' "$SESSION" > "$XDG_DATA_HOME/Kepto/session.json")
COLLECTION=$(api POST /rest/v1/collections '{"name":"E2E 저장"}' "$TOKEN" | jq -r '.[0].id // empty')
[ -n "$COLLECTION" ] || fail "no collection"
# The open-save hotkey keeps its default (Ctrl+Shift+S); the one-time intro is done.
echo '{"hotkey_intro_shown": true}' > "$XDG_DATA_HOME/Kepto/preferences.json"

export KEPTO_ENV_FILE=$WORK/app.env KEPTO_TEST_LOCATION_FILE=$WORK/location
"$KEPTO" >"$WORK/kepto.log" 2>&1 &
APP=$!
PIDS+=($APP)

visible_window() {
  for w in $(xdotool search --onlyvisible --class '^kepto$' 2>/dev/null); do
    (eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" && [ "$WIDTH" -ge 200 ] && echo "$w")
  done | head -n1
}
window_shown() { [ -n "$(visible_window)" ]; }
window_hidden() { [ -z "$(visible_window)" ]; }
window_focused() { [ -n "$(visible_window)" ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$(visible_window)" ]; }
top_location() { tail -n1 "$WORK/location"; }
at() { [ "$(top_location)" = "$1" ]; }
hide_window() {
  xdotool windowactivate --sync "$(visible_window)" >/dev/null 2>&1
  xdotool key --clearmodifiers alt+F4
  wait_for window_hidden || fail "closing did not hide the window"
}
clip() {
  printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
  PIDS+=($!)
  wait_for test "$(xclip -selection clipboard -o 2>/dev/null)" = "$1"
}
stored_urls() { api GET "/rest/v1/items?select=url&collection_id=eq.$COLLECTION&deleted_at=is.null" "" "$TOKEN" | jq -r '.[].url'; }

wait_for window_shown || fail "the window did not appear"
wait_for at / || fail "the restored session did not lead home: $(top_location)"
hide_window

# A hidden window, a link on the clipboard: the hotkey shows, focuses and lands on the form.
FIRST="http://127.0.0.1:9/first?a=1&b=2"
clip "see $FIRST now"
xdotool key --clearmodifiers ctrl+shift+s
wait_for window_shown || fail "the open-save hotkey did not show the window"
wait_for at "/save?url=http%3A%2F%2F127.0.0.1%3A9%2Ffirst%3Fa%3D1%26b%3D2" || fail "open-save landed on $(top_location)"
wait_for window_focused || fail "the window did not take the focus"
echo "open-save: shown and focused at $(top_location)"

# Pressed again with another link, the form shows the new one.
SECOND="http://127.0.0.1:9/second-$RANDOM"
clip "$SECOND"
xdotool key --clearmodifiers ctrl+shift+s
wait_for at "/save?url=http%3A%2F%2F127.0.0.1%3A9%2F${SECOND##*/}" || fail "the second press landed on $(top_location)"
sleep 1.5 # the collections load

# Save by keyboard: the row is stored with the second link and the screen goes home.
xdotool key --clearmodifiers ctrl+s
wait_for at / || fail "saving did not lead home: $(top_location)"
[ "$(wc -l < "$WORK/location")" -eq 1 ] || fail "home is not the only screen: $(cat "$WORK/location")"
wait_for test "$(stored_urls)" = "$SECOND" || fail "the collection holds: $(stored_urls)"
echo "saved $SECOND, home again"

# Back on the save screen without a link (an empty clipboard), back leads home too.
printf '' | xclip -selection clipboard >/dev/null 2>&1
xdotool key --clearmodifiers ctrl+shift+s
wait_for at /save || fail "open-save without a link landed on $(top_location)"
sleep 1
xdotool key --clearmodifiers alt+Left
wait_for at / || fail "back from the lone save screen did not lead home: $(top_location)"
echo "back from the lone save screen: home"

kill "$APP" 2>/dev/null
wait "$APP" 2>/dev/null || true

# No token, the first one or one the app renewed since, shows in any log line.
CURRENT=$(cat "$XDG_DATA_HOME/Kepto/session.json" 2>/dev/null || true)
for secret in $(jq -r '.access_token // empty, .refresh_token // empty' <<<"$SESSION") \
              $(jq -r '.. | .access_token? // empty, .refresh_token? // empty' <<<"$CURRENT" 2>/dev/null); do
  [ ${#secret} -ge 8 ] || continue
  if grep -rqF -- "$secret" "$WORK/kepto.log" "$LOCALBASE_DIR"/*.log 2>/dev/null; then
    fail "a token appears in a log"
  fi
done
echo "no token in the app's or the backend's log"
echo "PASS"
