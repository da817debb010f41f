#!/usr/bin/env bash
# Starts kepto on a private display and session bus with the accessibility
# bridge on (signed out, or for "collection" signed in through localbase with
# one collection), then runs screen_reader.py against it.
# Usage: screen_reader.sh <path to kepto> [sign_in | collection]
set -uo pipefail

KEPTO=${1:?usage: screen_reader.sh <kepto>}
PYTHON=/usr/bin/python3
# shellcheck source=../support/desktop_session.sh
. "$(dirname "$0")/../support/desktop_session.sh"
require_tools Xvfb xdpyinfo dbus-launch "$PYTHON"
if ! "$PYTHON" -c 'import pyatspi' 2>/dev/null; then
  echo "SKIP: python3-pyatspi is not installed"
  exit 77
fi

start_desktop 181 220 1280x900
mkdir -p "$XDG_DATA_HOME/Kepto"

SCENARIO=${2:-sign_in}
if [ "$SCENARIO" = collection ]; then
  # Signed in through localbase, with one collection and the hotkey introduction seen.
  if [ -z "${LOCALBASE_DIR:-}" ] || [ ! -f "$LOCALBASE_DIR/test.env" ]; then
    echo "SKIP: no localbase"
    exit 77
  fi
  for tool in curl jq; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  # shellcheck disable=SC1091
  . "$LOCALBASE_DIR/test.env"
  printf 'SUPABASE_URL=%s\nSUPABASE_ANON_KEY=%s\n' "$SUPABASE_URL" "$SUPABASE_ANON_KEY" > "$WORK/app.env"
  api() { # method path [json] [token]
    curl -sS -X "$1" "$SUPABASE_URL$2" -H "apikey: $SUPABASE_ANON_KEY" \
      -H "Authorization: Bearer ${4:-$SUPABASE_ANON_KEY}" -H 'Content-Type: application/json' \
      -H 'Prefer: return=representation' ${3:+--data "$3"}
  }
  EMAIL="a11y-$(date +%s%N)@example.com"
  api POST /auth/v1/otp "{\"email\":\"$EMAIL\",\"create_user\":true}" >/dev/null || { echo "FAIL: no code"; exit 1; }
  CODE=$(curl -sS -G "$MAILBOX_URL" --data-urlencode "email=$EMAIL" | jq -r '.[0].code')
  SESSION=$(api POST /auth/v1/verify "{\"type\":\"email\",\"email\":\"$EMAIL\",\"token\":\"$CODE\"}")
  TOKEN=$(jq -r '.access_token // empty' <<<"$SESSION")
  [ -n "$TOKEN" ] || { echo "FAIL: sign-in refused: $SESSION"; exit 1; }
  (umask 077 && printf '%s' "$SESSION" > "$XDG_DATA_HOME/Kepto/session.json")
  api POST /rest/v1/collections '{"name":"읽기 목록"}' "$TOKEN" | jq -e '.[0].id' >/dev/null || { echo "FAIL: no collection"; exit 1; }
  printf '{"hotkey_intro_shown": true}' > "$XDG_DATA_HOME/Kepto/preferences.json"
else
  # A backend that never answers: the sign-in screen stays, and sending a code fails.
  printf 'SUPABASE_URL=http://127.0.0.1:9\nSUPABASE_ANON_KEY=a11y-anon-key\n' > "$WORK/app.env"
fi
export KEPTO_ENV_FILE=$WORK/app.env
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
"$KEPTO" >"$WORK/kepto.log" 2>&1 &
APP=$!
PIDS+=($APP)

"$PYTHON" "$(dirname "$0")/screen_reader.py" "$APP" "$SCENARIO"
rc=$?
if [ $rc -ne 0 ] && [ $rc -ne 77 ]; then
  echo "--- kepto output"; cat "$WORK/kepto.log"
fi
exit $rc
