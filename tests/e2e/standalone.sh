#!/usr/bin/env bash
# The real standalone under Xvfb, with a JACK dummy server driving real audio callbacks:
# it opens its window, registers its stereo ports with JACK, and keeps running.
set -euo pipefail
cd "$(dirname "$0")/../.."
app="$PWD/build/PelmoraDelay_artefacts/Release/Standalone/Pelmora Delay"
[ -x "$app" ] || { echo "FAIL: $app not built"; exit 1; }

work=$(mktemp -d)
out="$PWD/build/e2e"
mkdir -p "$out"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work" DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
export JACK_DEFAULT_SERVER="pelmora-e2e-$$"

display=$(( 90 + RANDOM % 400 ))
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 & pids+=($!)
export DISPLAY=":$display"
jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 & pids+=($!)
jack_wait -w -t 10 > /dev/null 2>&1

"$app" > "$work/app.log" 2>&1 & app_pid=$!; pids+=($app_pid)

fail() { echo "FAIL: $*"; cat "$work/app.log"; exit 1; }

window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --name "^Pelmora Delay$" 2> /dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window named Pelmora Delay"
echo "ok - window opened"

ports=""
for _ in $(seq 1 50); do
  ports=$(jack_lsp 2> /dev/null | grep "^Pelmora Delay:" || true)
  [ "$(echo "$ports" | grep -c .)" -eq 4 ] && break
  sleep 0.1
done
for p in in_1 in_2 out_1 out_2; do
  echo "$ports" | grep -qx "Pelmora Delay:$p" || fail "JACK port $p missing (got: $ports)"
done
echo "ok - stereo in and out registered with JACK"

sleep 2
kill -0 "$app_pid" 2> /dev/null || fail "the application died while audio ran"
echo "ok - still running after 2 s of audio callbacks"

import -window root "$out/standalone.png" 2> /dev/null || true
echo "3 passed, 0 failed"
