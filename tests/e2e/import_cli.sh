#!/usr/bin/env bash
# Import and export from the command line with the kept session: an import killed
# half-way (SIGKILL) and started again stores every link exactly once; the export
# writes them all; signed out, both say so.
# Usage: import_cli.sh <path to kepto>; needs LOCALBASE_DIR (the ctest fixture).
set -uo pipefail

KEPTO=${1:?usage: import_cli.sh <kepto>}
command -v curl >/dev/null && command -v jq >/dev/null || { echo "SKIP: curl or jq missing"; exit 77; }
if [ -z "${LOCALBASE_DIR:-}" ] || [ ! -f "$LOCALBASE_DIR/test.env" ]; then
  echo "SKIP: no localbase instance"
  exit 77
fi
WORK=$(mktemp -d)
trap 'kill "$APP" 2>/dev/null; rm -rf "$WORK"' EXIT
APP=
fail() {
  echo "FAIL: $*"
  echo "--- import output"; cat "$WORK"/import*.log 2>/dev/null | tail -n 40
  exit 1
}

# shellcheck disable=SC1091
. "$LOCALBASE_DIR/test.env"
api() { # method path [json] [token]
  curl -sS -X "$1" "$SUPABASE_URL$2" -H "apikey: $SUPABASE_ANON_KEY" \
    -H "Authorization: Bearer ${4:-$SUPABASE_ANON_KEY}" -H 'Content-Type: application/json' \
    -H 'Prefer: return=representation' ${3:+--data "$3"}
}
export XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config KEPTO_ENV_FILE=$WORK/app.env QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_DATA_HOME/Kepto"
printf 'SUPABASE_URL=%s\nSUPABASE_ANON_KEY=%s\n' "$SUPABASE_URL" "$SUPABASE_ANON_KEY" > "$KEPTO_ENV_FILE"

# A bookmark file of 3,000 links in three folders. Their pages are on a closed port,
# so filling in details fails fast and the report lists them.
LINKS=3000
{
  printf '<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<DL><p>\n'
  for folder in 0 1 2; do
    printf '<DT><H3>폴더 %s</H3>\n<DL><p>\n' "$folder"
    for ((i = folder; i < LINKS; i += 3)); do
      printf '<DT><A HREF="http://127.0.0.1:9/page/%s" ADD_DATE="%s">링크 %s</A>\n' "$i" "$((1500000000 + i))" "$i"
    done
    printf '</DL><p>\n'
  done
  printf '</DL><p>\n'
} > "$WORK/bookmarks.html"

# Signed out: a clear message and a failing exit code, nothing else.
"$KEPTO" import "$WORK/bookmarks.html" >"$WORK/out.log" 2>"$WORK/import-signed-out.log"
[ $? -eq 2 ] || fail "a signed-out import did not exit with 2"
grep -q "로그인되어 있지 않아요" "$WORK/import-signed-out.log" || fail "no sign-in message"

EMAIL="e2e-import-$(date +%s%N)@example.com"
api POST /auth/v1/otp "{\"email\":\"$EMAIL\",\"create_user\":true}" >/dev/null || fail "no one-time code"
CODE=$(curl -sS -G "$MAILBOX_URL" --data-urlencode "email=$EMAIL" | jq -r '.[0].code')
SESSION=$(api POST /auth/v1/verify "{\"type\":\"email\",\"email\":\"$EMAIL\",\"token\":\"$CODE\"}")
TOKEN=$(jq -r '.access_token // empty' <<<"$SESSION")
[ -n "$TOKEN" ] || fail "sign-in refused: $SESSION"
(umask 077 && printf '%s' "$SESSION" > "$XDG_DATA_HOME/Kepto/session.json")
# Every stored address, read a thousand rows at a time (the backend's cap on one answer).
stored() {
  local offset=0 page
  while :; do
    page=$(api GET "/rest/v1/items?select=url&deleted_at=is.null&order=id&limit=1000&offset=$offset" "" "$TOKEN" | jq -r '.[].url')
    [ -n "$page" ] || break
    printf '%s\n' "$page"
    offset=$((offset + 1000))
  done | sort
}

"$KEPTO" import "$WORK/nothing-here.html" >"$WORK/out.log" 2>"$WORK/import-missing.log"
[ $? -eq 1 ] || fail "a missing file did not fail"
grep -q "파일을 찾을 수 없어요" "$WORK/import-missing.log" || fail "no message for a missing file"

# Killed once some rows are stored but not all.
"$KEPTO" import "$WORK/bookmarks.html" >"$WORK/out.log" 2>"$WORK/import-1.log" &
APP=$!
for _ in $(seq 1 600); do
  grep -qE '^저장 [1-9][0-9,]*/' "$WORK/import-1.log" && break
  kill -0 "$APP" 2>/dev/null || break
  sleep 0.01
done
kill -9 "$APP" 2>/dev/null
wait "$APP" 2>/dev/null
APP=
FIRST=$(stored | wc -l)
echo "stored before the kill: $FIRST"
[ "$FIRST" -lt "$LINKS" ] || echo "note: the first run finished before it was killed"

"$KEPTO" import "$WORK/bookmarks.html" >"$WORK/report.txt" 2>"$WORK/import-2.log" || fail "the second import failed"
ALL=$(stored)
[ "$(wc -l <<<"$ALL")" -eq "$LINKS" ] || fail "stored $(wc -l <<<"$ALL") rows, expected $LINKS"
[ "$(uniq <<<"$ALL" | wc -l)" -eq "$LINKS" ] || fail "a link was stored twice"
ls "$XDG_DATA_HOME/Kepto/imports/"*.job.json >/dev/null 2>&1 && fail "a finished job was left behind"
grep -q "정보를 가져오지 못했어요" "$WORK/report.txt" || fail "the report does not list the pages that could not be read"

"$KEPTO" export --format csv "$WORK/out.csv" >"$WORK/export.log" 2>&1 || fail "export failed: $(cat "$WORK/export.log")"
[ "$(grep -c '^"\?폴더' "$WORK/out.csv")" -eq "$LINKS" ] || fail "the CSV holds $(grep -c '^"\?폴더' "$WORK/out.csv") rows"
"$KEPTO" export --format pdf "$WORK/out.pdf" >/dev/null 2>&1
[ $? -eq 64 ] || fail "an unknown format was not refused"
echo "PASS"
