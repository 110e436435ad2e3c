#!/bin/sh
# Makes the Time knob's picture (PELMORA in page/index.html): an 800 x 800 px tape reel
# in plum and violet, drawn with shapes only (no fonts), deliberately lopsided so that
# its turning shows: one large cut-out, two small ones at uneven angles and a cream
# marker stripe. The picture shows 176/200 of the 250 px knob: 220 CSS px, so 800 px
# keep it sharp at the largest window scale (1.8) on a 2x display (792 device px).
# The shapes are laid out on a 400 px grid and drawn twice as large (affine).
# Quality 75 keeps the served page small (about 17 KB) with no artefact visible at full size.
# Needs ImageMagick (convert) and webp (cwebp). Prints the data URI on stdout.
# Usage: tools/make-knob-picture.sh > /tmp/pelmora.uri
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

A='affine 2,0,0,2,0,0'
convert -size 800x800 radial-gradient:'#f3e2ff-#3a1070' \
  -fill none -stroke '#ffffff22' -strokewidth 2 \
  -draw "$A circle 200,200 200,22" -draw "$A circle 200,200 200,40" -draw "$A circle 200,200 200,58" \
  -stroke '#1a0833' -strokewidth 1 -fill '#5b1fa8' \
  -draw "$A circle 200,200 200,70" \
  -fill '#12052a' -stroke '#c9a8ff' -strokewidth 3 \
  -draw "$A path \"M 200,200 L 200,86 A 114,114 0 0,1 299,143 Z\"" \
  -draw "$A path \"M 200,200 L 318,232 A 122,122 0 0,1 262,304 Z\"" \
  -draw "$A path \"M 200,200 L 118,276 A 112,112 0 0,1 96,214 Z\"" \
  -stroke none -fill '#fff1dc' \
  -draw "$A roundrectangle 188,24 212,78 8,8" \
  -fill '#7F00FF' -stroke '#f3e2ff' -strokewidth 4 -draw "$A circle 200,200 200,166" \
  -fill '#12052a' -stroke none -draw "$A circle 200,200 200,186" \
  -fill '#ff3d7f' -draw "$A circle 262,112 262,102" \
  "$tmp/reel.png"
cwebp -quiet -q 75 -m 6 "$tmp/reel.png" -o "$tmp/reel.webp"
printf 'data:image/webp;base64,%s\n' "$(base64 -w0 "$tmp/reel.webp")"
