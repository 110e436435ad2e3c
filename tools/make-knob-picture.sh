#!/bin/sh
# Makes the Time knob's picture (PELMORA in page/index.html): a 400 x 400 px tape reel
# in plum and violet, drawn with shapes only (no fonts), deliberately lopsided so that
# its turning shows: one large cut-out, two small ones at uneven angles and a cream
# marker stripe. 400 px covers the 250 px knob at a scale of 1.8 (the picture shows
# 176/200 of the knob: 220 CSS px, 396 device px).
# Needs ImageMagick (convert) and webp (cwebp). Prints the data URI on stdout.
# Usage: tools/make-knob-picture.sh > /tmp/pelmora.uri
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

convert -size 400x400 radial-gradient:'#f3e2ff-#3a1070' \
  -fill none -stroke '#ffffff22' -strokewidth 2 \
  -draw 'circle 200,200 200,22' -draw 'circle 200,200 200,40' -draw 'circle 200,200 200,58' \
  -stroke '#1a0833' -strokewidth 1 -fill '#5b1fa8' \
  -draw 'circle 200,200 200,70' \
  -fill '#12052a' -stroke '#c9a8ff' -strokewidth 3 \
  -draw 'path "M 200,200 L 200,86 A 114,114 0 0,1 299,143 Z"' \
  -draw 'path "M 200,200 L 318,232 A 122,122 0 0,1 262,304 Z"' \
  -draw 'path "M 200,200 L 118,276 A 112,112 0 0,1 96,214 Z"' \
  -stroke none -fill '#fff1dc' \
  -draw 'roundrectangle 188,24 212,78 8,8' \
  -fill '#7F00FF' -stroke '#f3e2ff' -strokewidth 4 -draw 'circle 200,200 200,166' \
  -fill '#12052a' -stroke none -draw 'circle 200,200 200,186' \
  -fill '#ff3d7f' -draw 'circle 262,112 262,102' \
  "$tmp/reel.png"
cwebp -quiet -q 82 -m 6 "$tmp/reel.png" -o "$tmp/reel.webp"
printf 'data:image/webp;base64,%s\n' "$(base64 -w0 "$tmp/reel.webp")"
