#!/usr/bin/env bash
# Installs the build the way the package lays it out and checks what a desktop
# reads from it: the entry and its actions, the AppStream metadata, the icons
# in every size, and the program the entry starts.
# Usage: desktop_files.sh <build folder> <project version>
set -uo pipefail
build=$1
version=$2

for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "skip: $tool is not installed"
    exit 77
  fi
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
if ! DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null; then
  echo "FAIL: cmake --install" >&2
  exit 1
fi
usr=$root/usr
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

desktop=$usr/share/applications/kepto.desktop
metainfo=$(ls "$usr"/share/metainfo/*.metainfo.xml 2>/dev/null)
[ -f "$desktop" ] || { echo "FAIL: no desktop entry installed" >&2; exit 1; }
[ -n "$metainfo" ] || { echo "FAIL: no AppStream metadata installed" >&2; exit 1; }

desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"

# The metadata launches this entry, and its newest release is the version built.
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = kepto.desktop ] || fail "metadata launches '$launchable', not kepto.desktop"
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "newest release in the metadata is '$release', the build is $version"

# The entry's icon in hicolor: the drawing and each bitmap at the size its folder names.
icon=$(sed -n 's/^Icon=//p' "$desktop")
hicolor=$usr/share/icons/hicolor
[ -f "$hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon '$icon'"
for size in 16 32 48 64 128 256 512; do
  png=$hicolor/${size}x$size/apps/$icon.png
  if [ ! -f "$png" ]; then
    fail "no ${size}px icon"
    continue
  fi
  # Width and height: big-endian words at bytes 16 and 20 of the PNG header.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "$w $h" = "$size $size" ] || fail "${size}px icon is ${w}x$h"
done

# Every Exec line (the entry's and its actions') starts the installed program.
while IFS= read -r exec; do
  program=${exec#Exec=}
  program=${program%% *}
  [ -x "$usr/bin/$program" ] || fail "'$exec' names no installed program"
done < <(grep '^Exec=' "$desktop")
grep -q '^Actions=.*QuickSave' "$desktop" || fail "no quick save action"

# The installed program answers --version with the version built, without a display.
out=$(QT_QPA_PLATFORM=offscreen timeout 20 "$usr/bin/kepto" --version 2>&1)
code=$?
[ "$code" = 0 ] || fail "kepto --version exited with $code"
case "$out" in
  *"$version"*) ;;
  *) fail "kepto --version printed '$out', not $version" ;;
esac

exit "$status"
