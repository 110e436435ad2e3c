#!/bin/sh
# Instructions per stereo frame of processBlock, counted by callgrind (stable on
# a noisy machine). Usage: bench/callgrind.sh [build folder] [plain], default
# build; "plain" counts the formula-by-formula loop instead of the fast one.
set -eu
build=${1:-build}
profile="$build/bench/engine_profile"
out=$(mktemp -d)
for setting in defaults everything; do
    valgrind --tool=callgrind --callgrind-out-file="$out/$setting.out" \
        --toggle-collect='engine_setup::processBlocks*' "$profile" "$setting" ${2:-} >/dev/null 2>&1
    total=$(callgrind_annotate "$out/$setting.out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
    echo "$setting: $(( total / 512000 )) instructions per stereo frame"
done
rm -rf "$out"
