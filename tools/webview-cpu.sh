#!/usr/bin/env bash
# The served control page in our web view while the standalone's audio runs on a JACK dummy
# server at 256 frames: CPU of the web view helper and its WebKit processes (idle, and with
# "meters" 30 times a second), page-shown and click-shown times (build/tests/webview_pagecpu),
# and the xruns that JACK reports meanwhile (a realtime server, as audio runs in a studio).
# Private display, JACK server and home folder.
# Usage: tools/webview-cpu.sh [seconds] [page.html]   (after tools/build.sh build)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
page="${2:-build/page/index.html}"
app="$PWD/build/PelmoraDelay_artefacts/Release/Standalone/Pelmora Delay"
bench="$PWD/build/tests/webview_pagecpu"
[ -x "$app" ] && [ -x "$bench" ] || { echo "build first: tools/build.sh build"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work" DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
export JACK_DEFAULT_SERVER="pelmora-cpu-$$"
display=$(( 500 + RANDOM % 400 ))
Xvfb ":$display" -screen 0 2600x1100x24 -nolisten tcp > "$work/xvfb.log" 2>&1 & pids+=($!)
export DISPLAY=":$display"
# Each line of JACK's log with the time it came, to count xruns per phase of the measure.
jackd -n "$JACK_DEFAULT_SERVER" -R -d dummy -r 48000 -p 256 2>&1 | while IFS= read -r line; do
  printf '%s %s\n' "$(date +%s.%N)" "$line"; done > "$work/jackd.log" & pids+=($!)
jack_wait -w -t 10 > /dev/null 2>&1
"$app" > "$work/app.log" 2>&1 & pids+=($!)
for _ in $(seq 1 100); do
  [ "$(jack_lsp 2> /dev/null | grep -c '^Pelmora Delay:')" -ge 4 ] && break
  sleep 0.1
done
jack_lsp 2> /dev/null | grep -q '^Pelmora Delay:' || { echo "the standalone did not reach JACK"; cat "$work/app.log"; exit 1; }
sleep 1
"$bench" "$page" "$seconds" | tee "$work/bench.log" | grep -v '^phase'
sleep 0.5
# xruns between the phase marks: start-up, idle measure, meters measure.
count() { awk -v a="$1" -v b="$2" 'tolower($0) ~ /xrun|not finished/ && $1 >= a && $1 < b' "$work/jackd.log" | wc -l; }
t() { awk -v p="$1" -v n="$2" '$1 == "phase" && $2 == p { if (++i == n) print $3 }' "$work/bench.log"; }
echo "JACK xruns (dummy driver, 48 kHz, 256 frames): page start-up $(count "$(t start 1)" "$(t idle 1)")," \
  "idle ${seconds} s $(count "$(t idle 1)" "$(t end 1)"), meters ${seconds} s $(count "$(t meters 1)" "$(t end 2)")," \
  "in all $(count "$(t start 1)" 9999999999)"
