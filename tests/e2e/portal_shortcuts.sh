#!/usr/bin/env bash
# Global shortcuts on a Wayland desktop: the real application under a headless
# compositor (sway, whose seat gives a focused window the clipboard), with the
# stand-in desktop portal on the session bus. Kepto binds its three actions with
# their texts and proposed keys, Activated for open-save opens the save screen,
# and Activated for quick save stores the clipboard's link.
# Usage: portal_shortcuts.sh <path to kepto> <path to kepto_fake_portal>
set -uo pipefail

KEPTO=${1:?usage: portal_shortcuts.sh <kepto> <fake portal>}
FAKE_PORTAL=${2:?usage: portal_shortcuts.sh <kepto> <fake portal>}
# shellcheck source=../support/desktop_session.sh
. "$(dirname "$0")/../support/desktop_session.sh"
require_tools sway setpriv wl-copy wl-paste dbus-launch dbus-send curl jq timeout
if [ -z "${LOCALBASE_DIR:-}" ] || [ ! -f "$LOCALBASE_DIR/test.env" ]; then
  echo "SKIP: no localbase"
  exit 77
fi

fail() {
  echo "FAIL: $*"
  for log in "$WORK"/*.log; do echo "--- $(basename "$log")"; tail -n 40 "$log"; done
  echo "--- locations"; cat "$WORK/location" 2>/dev/null
  exit 1
}

# A session of our own: bus, XDG folders, no X display.
unset DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
export XDG_RUNTIME_DIR=$WORK/runtime XDG_SESSION_TYPE=wayland
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
eval "$(dbus-launch --sh-syntax)"

"$FAKE_PORTAL" >"$WORK/portal.log" 2>&1 &
PIDS+=($!)
wait_for grep -q ready "$WORK/portal.log" || fail "the stand-in portal did not start"

# A headless compositor with no input devices; its seat still hands out focus
# and the clipboard. It refuses to run as root, so it runs as nobody in a
# runtime folder of its own, and clients reach it by the socket's full path.
SWAY_DIR=$WORK/sway
mkdir -p "$SWAY_DIR" && chmod 711 "$WORK" && chmod 700 "$SWAY_DIR"
printf 'output HEADLESS-1 resolution 1280x800\nxwayland disable\n' >"$SWAY_DIR/config"
chown -R 65534:65534 "$SWAY_DIR"
env HOME="$SWAY_DIR" XDG_RUNTIME_DIR="$SWAY_DIR" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$SWAY_DIR/config" >"$WORK/sway.log" 2>&1 &
PIDS+=($!)
socket_up() { ls "$SWAY_DIR"/wayland-* 2>/dev/null | grep -v lock | head -n1; }
wait_for socket_up || fail "the compositor did not start"
export WAYLAND_DISPLAY
WAYLAND_DISPLAY=$(socket_up)

# Signed in, with a collection quick saves go to.
# shellcheck disable=SC1091
. "$LOCALBASE_DIR/test.env"
printf 'SUPABASE_URL=%s\nSUPABASE_ANON_KEY=%s\n' "$SUPABASE_URL" "$SUPABASE_ANON_KEY" >"$WORK/app.env"
api() { # method path [json] [token]
  curl -sS -X "$1" "$SUPABASE_URL$2" -H "apikey: $SUPABASE_ANON_KEY" \
    -H "Authorization: Bearer ${4:-$SUPABASE_ANON_KEY}" -H 'Content-Type: application/json' \
    -H 'Prefer: return=representation' ${3:+--data "$3"}
}
EMAIL="e2e-portal-$(date +%s%N)@example.com"
api POST /auth/v1/otp "{\"email\":\"$EMAIL\",\"create_user\":true}" >/dev/null || fail "no one-time code"
CODE=$(curl -sS -G "$MAILBOX_URL" --data-urlencode "email=$EMAIL" | jq -r '.[0].code')
SESSION=$(api POST /auth/v1/verify "{\"type\":\"email\",\"email\":\"$EMAIL\",\"token\":\"$CODE\"}")
TOKEN=$(jq -r '.access_token // empty' <<<"$SESSION")
[ -n "$TOKEN" ] || fail "sign-in refused: $SESSION"
mkdir -p "$XDG_DATA_HOME/Kepto"
(umask 077 && printf '%s' "$SESSION" >"$XDG_DATA_HOME/Kepto/session.json")
COLLECTION=$(api POST /rest/v1/collections '{"name":"Portal"}' "$TOKEN" | jq -r '.[0].id // empty')
[ -n "$COLLECTION" ] || fail "no collection"
# All three hotkeys on, with their usual keys; past the hotkey introduction.
jq -n --arg collection "$COLLECTION" '{
  last_collection_id: $collection, hotkey_intro_shown: true,
  hk_openSave_usage: 458774, hk_openSave_label: "S", hk_openSave_mods: ["control","shift"], hk_openSave_enabled: true,
  hk_quickSave_usage: 458759, hk_quickSave_label: "D", hk_quickSave_mods: ["control","shift"], hk_quickSave_enabled: true,
  hk_showWindow_usage: 458770, hk_showWindow_label: "O", hk_showWindow_mods: ["control","shift"], hk_showWindow_enabled: true
}' >"$XDG_DATA_HOME/Kepto/preferences.json"
export KEPTO_ENV_FILE=$WORK/app.env KEPTO_TEST_LOCATION_FILE=$WORK/location

portal() { # method [args…]
  dbus-send --session --print-reply=literal --dest=org.freedesktop.portal.Desktop /org/kepto/FakePortal \
    "org.kepto.FakePortal.$@"
}
bound() { portal Bound | sed 's/^ *//'; }
three_bound() { [ "$(bound | jq 'length')" = 3 ]; }
saved_urls() { api GET "/rest/v1/items?select=url&collection_id=eq.$COLLECTION&order=created_at" "" "$TOKEN" | jq -r '.[].url'; }
top_location() { tail -n1 "$WORK/location"; }

QT_LOGGING_RULES="kepto.clipboard.debug=true" QT_QPA_PLATFORM=wayland "$KEPTO" >"$WORK/app.log" 2>&1 &
APP=$!
PIDS+=($APP)
wait_for three_bound || fail "the three shortcuts were not bound: $(bound)"
BOUND=$(bound | jq -c 'sort_by(.id) | map([.id, .description, .preferred_trigger])')
echo "bound: $BOUND"
[ "$BOUND" = '[["openSave","저장 창 열기","CTRL+SHIFT+S"],["quickSave","복사한 링크 바로 저장","CTRL+SHIFT+D"],["showWindow","Kepto 창 열기","CTRL+SHIFT+O"]]' ] ||
  fail "bound other shortcuts"

# open-save from the desktop: the save screen.
wait_for test -s "$WORK/location" || fail "no location reported"
portal Activate string:openSave >/dev/null
on_save() { top_location | grep -q '^/save'; }
wait_for on_save || fail "Activated open-save landed on $(top_location)"
echo "open-save: at $(top_location)"

# quick save from the desktop: the clipboard's link stored. The compositor gives
# the clipboard to the focused window, and Kepto's window has the focus.
LINK="http://127.0.0.1:9/portal-$RANDOM"
wl-copy "$LINK" || fail "wl-copy failed"
wait_for test "$(wl-paste -n 2>/dev/null)" = "$LINK" || fail "the clipboard did not take the link"
portal Activate string:quickSave >/dev/null
stored() { [ "$(saved_urls | tail -n1)" = "$LINK" ]; }
wait_for stored || fail "quick save did not store the link; the collection holds: $(saved_urls)"
echo "quick save: stored $LINK"
