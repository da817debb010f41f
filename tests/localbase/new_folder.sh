#!/usr/bin/env bash
# A new data folder at a path used before (a fresh clone where an old one was
# removed without a reset) must start: whatever was left of the old folder's
# database belongs to other secrets.
set -euo pipefail
script=$1
export LOCALBASE_DIR=$2
trap '"$script" reset >/dev/null 2>&1 || true' EXIT

"$script" reset >/dev/null
"$script" start >/dev/null
"$script" stop >/dev/null
rm -rf -- "$LOCALBASE_DIR" # gone without a reset: what it left outside stays
"$script" start
"$script" status >/dev/null
echo "1 passed, 0 failed"
