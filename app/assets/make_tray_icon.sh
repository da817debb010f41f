#!/usr/bin/env bash
# Draws tray_icon.png (64x64): a bookmark on an indigo tile. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 256x256 xc: -fx "(i+j)/510" +level-colors '#818CF8','#4338CA' "$tmp/grad.png"
convert -size 256x256 xc:none -fill white -draw "roundrectangle 8,8 247,247 64,64" "$tmp/mask.png"
convert "$tmp/grad.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/tile.png"
convert -size 256x256 xc:none -fill white \
  -draw "path 'M 88,60 L 168,60 Q 180,60 180,72 L 180,196 L 128,160 L 76,196 L 76,72 Q 76,60 88,60 Z'" "$tmp/mark.png"
convert "$tmp/tile.png" "$tmp/mark.png" -compose over -composite -resize 64x64 PNG32:tray_icon.png
