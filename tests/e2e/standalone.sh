#!/usr/bin/env bash
# The real standalone under Xvfb, with a JACK dummy server driving real audio callbacks:
# it opens its window with the control page in it, the page reports "ready" to the editor,
# it registers its stereo ports with JACK, and keeps running.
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

export HOME="$work/home" DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
export JACK_DEFAULT_SERVER="pelmora-e2e-$$"
mkdir -p "$HOME"

display=$(( 90 + RANDOM % 400 ))
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 & pids+=($!)
export DISPLAY=":$display"
jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 & pids+=($!)
jack_wait -w -t 10 > /dev/null 2>&1

passed=0
ok() { echo "ok - $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; cat "$work/app.log"; exit 1; }

started=$(date +%s.%N)
"$app" > "$work/app.log" 2>&1 & app_pid=$!; pids+=($app_pid)

window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --name "^Pelmora Delay$" 2> /dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window named Pelmora Delay"
ok "window opened"

# The editor answers the page's "ready" with the preset list, which creates the
# presets folder: its appearance is the page's "ready" reaching the editor.
presets="$HOME/Documents/Pelmora Delay/Presets"
for _ in $(seq 1 3000); do
  [ -d "$presets" ] && break
  sleep 0.01
done
[ -d "$presets" ] || fail "the page's \"ready\" never reached the editor (no $presets)"
ready=$(stat -c %.9Y "$presets")
ok "the page's \"ready\" reached the editor"
echo "# process start to \"ready\": $(awk -v a="$ready" -v b="$started" 'BEGIN { printf "%.3f", a - b }') s"

# The page, not the framework's generic editor nor the web view's bare background:
# below the title and notification bars, many colours around the page's dark violet
# (the generic editor is blue-grey).
shot="$out/standalone-window.png"
colours=0; tone=""; red=0; green=0; blue=0
for _ in $(seq 1 150); do
  if import -window "$window" "$shot" 2> /dev/null; then
    page_area=(-gravity south -crop 100%x80%+0+0 +repage)
    colours=$(convert "$shot" "${page_area[@]}" -format "%k" info: 2> /dev/null || echo 0)
    tone=$(convert "$shot" "${page_area[@]}" -resize 1x1\! \
             -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" info: 2> /dev/null || true)
    read -r red green blue <<< "${tone:-0 0 0}"
    [ "$colours" -gt 1000 ] && [ "$red" -gt $((green + 4)) ] && [ "$blue" -gt $((green + 12)) ] && break
  fi
  sleep 0.1
done
[ "$colours" -gt 1000 ] || fail "the page area shows $colours colours (saved: $shot)"
[ "$red" -gt $((green + 4)) ] && [ "$blue" -gt $((green + 12)) ] || fail "the page area is not the page's violet (mean $tone, saved: $shot)"
ok "the window shows the page ($colours colours in its page area, mean rgb $tone; $shot)"

ports=""
for _ in $(seq 1 50); do
  ports=$(jack_lsp 2> /dev/null | grep "^Pelmora Delay:" || true)
  [ "$(echo "$ports" | grep -c .)" -eq 4 ] && break
  sleep 0.1
done
for p in in_1 in_2 out_1 out_2; do
  echo "$ports" | grep -qx "Pelmora Delay:$p" || fail "JACK port $p missing (got: $ports)"
done
ok "stereo in and out registered with JACK"

sleep 2
kill -0 "$app_pid" 2> /dev/null || fail "the application died while audio ran"
ok "still running after 2 s of audio callbacks"

import -window root "$out/standalone.png" 2> /dev/null || true
echo "$passed passed, 0 failed"
