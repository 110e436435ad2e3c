#!/usr/bin/env bash
# The real standalone under Xvfb, with a JACK dummy server driving real audio callbacks:
# it opens its window with the control page in it, the page reports "ready" to the editor,
# it registers its stereo ports with JACK, and keeps running.
set -uo pipefail
source "$(dirname "$0")/session.bash"

start_session
start_app

window=""
find_window() { window=$(xdotool search --name "^Pelmora Delay$" 2> /dev/null | head -n 1) && [ -n "$window" ]; }
wait_for 10 find_window || fail "no window named Pelmora Delay"
pass "window opened"

# The editor answers the page's "ready" with the preset list, which creates the
# presets folder: its appearance is the page's "ready" reaching the editor.
presets="$HOME/Documents/Pelmora Delay/Presets"
wait_for 30 test -d "$presets" || fail "the page's \"ready\" never reached the editor (no $presets)"
ready=$(stat -c %.9Y "$presets")
pass "the page's \"ready\" reached the editor"
echo "# process start to \"ready\": $(awk -v a="$ready" -v b="$app_started" 'BEGIN { printf "%.3f", a - b }') s"

# The page, not the framework's generic editor nor the web view's bare background:
# below the title and notification bars, many colours around the page's dark violet
# (the generic editor is blue-grey).
shot="$out/standalone-window.png"
colours=0; tone=""; red=0; green=0; blue=0
shows_page() {
  import -window "$window" "$shot" 2> /dev/null || return 1
  local page_area=(-gravity south -crop 100%x80%+0+0 +repage)
  colours=$(convert "$shot" "${page_area[@]}" -format "%k" info: 2> /dev/null || echo 0)
  tone=$(convert "$shot" "${page_area[@]}" -resize 1x1\! \
           -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" info: 2> /dev/null || true)
  read -r red green blue <<< "${tone:-0 0 0}"
  [ "$colours" -gt 1000 ] && [ "$red" -gt $((green + 4)) ] && [ "$blue" -gt $((green + 12)) ]
}
wait_for 15 shows_page || fail "the page area shows $colours colours, mean rgb $tone (saved: $shot)"
pass "the window shows the page ($colours colours in its page area, mean rgb $tone; $shot)"

for p in in_1 in_2 out_1 out_2; do
  jack_lsp 2> /dev/null | grep -qx "Pelmora Delay:$p" || fail "JACK port $p missing"
done
pass "stereo in and out registered with JACK"

sleep 2
kill -0 "$app_pid" 2> /dev/null || fail "the application died while audio ran"
pass "still running after 2 s of audio callbacks"

import -window root "$out/standalone.png" 2> /dev/null || true
echo "$passed passed, 0 failed"
