#!/usr/bin/env bash
# Audio end to end: the real standalone on a JACK dummy server, its input unmuted through its own
# settings file as a user leaves it, played impulses by a JACK client of ours that records its
# output. With the defaults: the dry impulse comes back at once at the dry level, the first echo
# 250 ms later with the processor's level (its position moved by the default Wobble), later
# echoes smaller. With Wobble at 0 (restored from the stored state at start): the output equals
# the processor's own, sample for sample, the first echo exactly 12000 frames after the dry one.
set -uo pipefail
source "$(dirname "$0")/session.bash"

probe="$tools_dir/jack-impulse-probe"
offline="$tools_dir/pelmora-offline"
[ -x "$probe" ] && [ -x "$offline" ] || fail "the e2e tools are not built"

start_session

# run <name> <mode> [setting ...]: the app with that stored state, impulses once a second.
run() {
  local name=$1 mode=$2; shift 2
  local state=""
  [ $# -gt 0 ] && state=$("$offline" state "$@")
  write_wrapper_settings "$state"
  start_app
  local line
  line=$("$probe" "Pelmora Delay" 6.0 0.5 1.0 0.25 "$work/$name.f32") || fail "the probe could not record ($name)"
  stop_app
  # The wobbled echo is fitted with the processor's echo at Wobble 0 (see echo-check.mjs).
  local model=("$@")
  [ "$mode" = wobbled ] && model+=(wob=0)
  "$offline" impulses 48000 1024 6.0 0.5 1.0 0.25 "${model[@]}" > "$work/$name-model.f32" || fail "the offline run failed"
  cp "$work/$name.f32" "$out/audio-$name.f32"
  cp "$work/$name-model.f32" "$out/audio-$name-expected.f32"
  local wobble=0.2
  [ "$mode" = exact ] && wobble=0
  node tests/e2e/echo-check.mjs "$mode" "$work/$name.f32" "$work/$name-model.f32" 12000 $wobble $line | sed 's/^/   /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$name: the recorded audio is wrong"
}

run defaults wobbled
pass "defaults: dry impulse at once, first echo 250 ms later (moved by the Wobble) at the processor's level, echoes decay"
run still exact wob=0
pass "Wobble 0: the application's output equals the processor's, first echo exactly 250 ms after the dry impulse"

echo "$passed passed, 0 failed"
