#!/usr/bin/env bash
# A user's whole journey through the real executable: a private X display with
# a window manager, a tray, a notification daemon, a session bus and the
# accessibility bus, a fresh account on the localbase fixture, and journey.py
# driving the app only through what a user has (keyboard, pointer, clipboard,
# global hotkeys, the accessibility interface).
# Usage: journey.sh <path to kepto>; needs LOCALBASE_DIR (the ctest fixture).
# On failure a screenshot of the moment is kept in $JOURNEY_ARTIFACTS (default:
# the current folder) as journey-failure.png.
set -uo pipefail

KEPTO=${1:?usage: journey.sh <kepto>}
PYTHON=/usr/bin/python3
# shellcheck source=../support/desktop_session.sh
. "$(dirname "$0")/../support/desktop_session.sh"
require_tools Xvfb xdpyinfo xprop openbox trayer dunst dunstctl dbus-send xdotool xclip dbus-launch import "$PYTHON"
if ! "$PYTHON" -c 'import pyatspi' 2>/dev/null; then
  echo "SKIP: python3-pyatspi is not installed"
  exit 77
fi
if [ -z "${LOCALBASE_DIR:-}" ] || [ ! -f "$LOCALBASE_DIR/test.env" ]; then
  echo "SKIP: no localbase instance"
  exit 77
fi

# Its own display range: the hotkey grabs must not meet other tests' windows.
start_desktop 221 260 1280x900
start_shell_services || exit 1

# The pages the user saves, served from loopback like any web site (the server
# reads the folder on every request, so the pages can name its address).
mkdir -p "$WORK/site"
"$PYTHON" -m http.server 0 --bind 127.0.0.1 --directory "$WORK/site" >"$WORK/site.log" 2>&1 &
PIDS+=($!)
wait_for grep -q "Serving HTTP" "$WORK/site.log" || { echo "FAIL: the page server did not start"; exit 1; }
SITE_URL="http://127.0.0.1:$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$WORK/site.log" | head -n1)"
page() { # name title description site colours
  cat >"$WORK/site/$1.html" <<EOF
<!doctype html><html><head><meta charset="utf-8">
<meta property="og:title" content="$2"><meta property="og:description" content="$3">
<meta property="og:site_name" content="$4"><meta property="og:image" content="$SITE_URL/$1.png">
<title>$2</title></head><body><h1>$2</h1><p>$3</p></body></html>
EOF
  convert -size 320x180 "gradient:$5" "PNG24:$WORK/site/$1.png" 2>/dev/null || true
}
page campsite "Sunset campsites by the lake" "Ten quiet spots to pitch a tent" "Outdoors Weekly" '#0EA5E9-#22C55E'
page recipe "된장찌개 끓이는 법" "집밥 레시피 모음" "집밥노트" '#F97316-#EAB308'
page friend "Friend's pick: night trains" "Sleeper routes across Europe" "Rail Diary" '#312E81-#A855F7'

# shellcheck disable=SC1091
. "$LOCALBASE_DIR/test.env"
printf 'SUPABASE_URL=%s\nSUPABASE_ANON_KEY=%s\n' "$SUPABASE_URL" "$SUPABASE_ANON_KEY" >"$WORK/app.env"
mkdir -p "$XDG_DATA_HOME/Kepto"

export KEPTO_ENV_FILE=$WORK/app.env
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
# A fresh user: no session, no preferences; the demo account is not this one.
unset DEMO_EMAIL DEMO_PASSWORD
"$KEPTO" >"$WORK/kepto.log" 2>&1 &
APP=$!
PIDS+=($APP)

export SUPABASE_URL SUPABASE_ANON_KEY SUPABASE_SERVICE_ROLE_KEY MAILBOX_URL SITE_URL WORK
export JOURNEY_ARTIFACTS=${JOURNEY_ARTIFACTS:-$PWD}
"$PYTHON" "$(dirname "$0")/journey.py" "$APP"
rc=$?
if [ $rc -ne 0 ] && [ $rc -ne 77 ]; then
  echo "--- kepto output"; cat "$WORK/kepto.log"
  exit $rc
fi

# No token the app held on the way shows in its output or the backend's log.
kill "$APP" 2>/dev/null
wait "$APP" 2>/dev/null
while read -r token; do
  [ ${#token} -ge 8 ] || continue
  if grep -rqF -- "$token" "$WORK/kepto.log" "$LOCALBASE_DIR"/*.log 2>/dev/null; then
    echo "FAIL: a session token appears in a log"
    exit 1
  fi
done <"$WORK/tokens"
echo "no session token in the app's or the backend's log ($(wc -l <"$WORK/tokens") checked)"
