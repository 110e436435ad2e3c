#!/usr/bin/env bash
# The served control page in our web view while the standalone's audio runs on a JACK dummy
# server at 256 frames: CPU of the web view helper and its WebKit processes (idle, and with
# "meters" 30 times a second), page-shown and click-shown times (build/tests/webview_pagecpu),
# and the xruns that JACK reports meanwhile (a realtime server, as audio runs in a studio).
# Private display, JACK server and home folder.
# With --app, the real application instead: CPU of its web view helper and WebKit processes
# over the span, with no audio device (idle) and then on the JACK server (audio running, the
# editor's meters flowing), with the xruns meanwhile.
# Usage: tools/webview-cpu.sh [--app] [seconds] [page.html]   (after tools/build.sh build)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=bench
[ "${1:-}" = "--app" ] && { mode=app; shift; }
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
jackd -n "$JACK_DEFAULT_SERVER" -R -d dummy -r 48000 -p 256 > >(while IFS= read -r line; do
  printf '%s %s\n' "$(date +%s.%N)" "$line"; done > "$work/jackd.log") 2>&1 & pids+=($!)
jack_wait -w -t 10 > /dev/null 2>&1

# CPU ticks (user + system, with reaped children) of a process tree, the root left out.
tree_ticks() {
  local all; all=$(for s in /proc/[0-9]*/stat; do cat "$s" 2> /dev/null; done | sed -E 's/^([0-9]+) \(.*\) /\1 /')
  awk -v root="$1" '{ pid[NR] = $1; parent[$1] = $3; t[$1] = $13 + $14 + $15 + $16 }
    END { sum = 0; for (i = 1; i <= NR; i++) { p = pid[i]; q = parent[p]; while (q > 1 && q != root) q = parent[q];
          if (q == root) sum += t[p] } print sum }' <<< "$all"
}
app_cpu() { # label, process id of the application
  sleep 6 # window, page and its fit reports settle
  local a b t0 t1 x0 x1
  x0=$(grep -ciE 'xrun|not finished' "$work/jackd.log" || true)
  a=$(tree_ticks "$2"); t0=$(date +%s.%N)
  sleep "$seconds"
  b=$(tree_ticks "$2"); t1=$(date +%s.%N)
  x1=$(grep -ciE 'xrun|not finished' "$work/jackd.log" || true)
  awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" -v l="$1" -v x="$((x1 - x0))" \
    'BEGIN { printf "application, %s: %.1f %% of one core (its web view helper and WebKit processes); JACK xruns %d\n", l, 100 * (b - a) / hz / (t1 - t0), x }'
}
if [ "$mode" = app ]; then
  JACK_DEFAULT_SERVER=none-$$ "$app" > "$work/app-idle.log" 2>&1 & p=$!; pids+=($p)
  app_cpu "no audio device" "$p"
  kill "$p"; wait "$p" 2> /dev/null || true
  rm -rf "$HOME/.config" # so that the next start picks JACK afresh
  "$app" > "$work/app.log" 2>&1 & p=$!; pids+=($p)
  app_cpu "audio running on JACK" "$p"
  exit 0
fi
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
