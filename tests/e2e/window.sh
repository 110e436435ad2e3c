#!/usr/bin/env bash
# The window as a user meets it: the real standalone under Xvfb on a JACK dummy server with a fresh
# HOME, worked with the pointer (xdotool) and looked at in screenshots (kept in build/e2e).
# Bare Xvfb has no window manager: the standalone draws its own title bar and border, and nothing
# else places, decorates or resizes its windows.
# - Started with the input muted, the wrapper's notification bar sits above the editor. Unmuting in
#   the wrapper's own settings dialog takes the bar away and moves the editor up: the page follows,
#   its top where the editor's top now is, with no band left where the bar was.
# - The editor's corner resizer shows above the page. A drag starting 6 px inside the editor's
#   bottom-right corner resizes the window with the fixed aspect and within the size limits, and
#   the settings file follows with the new scale, written after the change.
# - The window stays within the screen: a drag past the screen's corner stops at its edge, and a
#   scale stored for a larger screen opens at the largest that fits. A drag along one axis (left,
#   up, right) follows the pointer on that axis, shrinking as well as growing.
set -uo pipefail
source "$(dirname "$0")/session.bash"

shot() { import -window root "$out/window-$1.png" 2> /dev/null || fail "no screenshot ($1)"; }
pixel() { convert "$out/window-$1.png" -format "%[hex:p{$2,$3}]" info: 2> /dev/null; }

# The fewest colours in any one row of a screenshot area. A row of the page has dozens (its
# gradients and lines); a band that the framework fills where the page is not has one.
fewest_colours_in_a_row() {
  convert "$out/window-$1.png" -crop "$2" +repage -crop "$(echo "$2" | cut -dx -f1)x1" +repage -format "%k\n" info: \
    2> /dev/null | sort -n | head -n 1
}

# Light pixels (the resizer's lines) in the 18 px square of the editor's bottom-right corner; the
# page there is dark.
resizer_pixels() {
  convert "$out/window-$1.png" -crop "18x18+$((VX + VW - 18))+$((VY + VH - 18))" +repage \
    -fx '(r > 0.6 && g > 0.6 && b > 0.6) ? 1 : 0' -format '%[fx:round(mean * w * h)]' info: 2> /dev/null
}

settings_time() { stat -c %.9Y "$settings_xml" 2> /dev/null || echo 0; }
settings_scale() { sed -n 's/.*windowScale2="\([^"]*\)".*/\1/p' "$settings_xml" 2> /dev/null; }

# Drags with the left button from one screen point to another in a few steps, as a hand does.
drag() {
  local x0=$1 y0=$2 x1=$3 y1=$4 step
  xdotool mousemove "$x0" "$y0" mousedown 1
  for step in 1 2 3 4 5 6; do
    xdotool mousemove $((x0 + (x1 - x0) * step / 6)) $((y0 + (y1 - y0) * step / 6))
  done
  xdotool mouseup 1
}

# The settings file rewritten since the given time, holding the scale of the view's present width.
settings_follow() {
  find_windows || return 1
  [ "$(settings_time)" != "$1" ] || return 1
  awk -v s="$(settings_scale)" -v w="$VW" 'BEGIN { d = s * 750 - w; exit !(s != "" && d <= 0.5 && d >= -0.5) }'
}

# The view's height against the height its width gives at the aspect of the given size.
aspect_kept() {
  awk -v w="$VW" -v h="$VH" -v w0="$1" -v h0="$2" 'BEGIN { d = h - w * h0 / w0; exit !(d <= 3 && d >= -3) }'
}

# Resizes by a drag 6 px inside the editor's bottom-right corner to the given point, then checks
# the new size against the expectation (a test command on VW and VH) and the settings file.
resize_from_corner() {
  local to_x=$1 to_y=$2 what=$3 expected=$4
  local w0=$VW h0=$VH before; before=$(settings_time)
  drag $((VX + VW - 6)) $((VY + VH - 6)) "$to_x" "$to_y"
  local released; released=$(date +%s.%N)
  wait_for 20 settings_follow "$before" \
    || fail "$what: no settings file with the new scale (view ${VW}x${VH}, file: $(cat "$settings_xml" 2> /dev/null))"
  awk -v a="$(settings_time)" -v b="$released" 'BEGIN { exit !(a > b) }' || fail "$what: the settings file was written before the release"
  aspect_kept "$w0" "$h0" || fail "$what: ${w0}x${h0} became ${VW}x${VH}, not at the fixed aspect"
  eval "$expected" || fail "$what: ${w0}x${h0} became ${VW}x${VH}"
  pass "$what: ${w0}x${h0} became ${VW}x${VH} (fixed aspect); the settings file holds scale $(settings_scale), written $(awk -v a="$(settings_time)" -v b="$released" 'BEGIN { printf "%.2f", a - b }') s after the release"
}

start_session
write_wrapper_settings ""
wrapper_settings="$HOME/.config/Pelmora Delay.settings"
sed -i 's/name="shouldMuteInput" val="0"/name="shouldMuteInput" val="1"/' "$wrapper_settings"
settings_xml="$HOME/.config/Pelmora Delay/settings.xml"

start_app
wait_for 30 page_drawn || fail "the window does not show the page"
page_top=$VY
shot muted

# ---- Unmuting: the page follows the editor up.
# The notification bar: its light yellow rows and dark yellow bottom line, right above the editor.
bar_top=$VY
while [ "$bar_top" -gt 0 ]; do
  case $(pixel muted $((VX + 2)) $((bar_top - 1))) in FAFAD2|B8860B) bar_top=$((bar_top - 1)) ;; *) break ;; esac
done
bar_height=$((VY - bar_top))
[ "$bar_height" -gt 0 ] || fail "no notification bar above the editor while the input is muted"

# Its "Settings..." button, at the bar's right end, opens the wrapper's settings dialog.
window_height() { eval "$(xdotool getwindowgeometry --shell "$window")"; echo "$HEIGHT"; }
muted_height=$(window_height)
xdotool mousemove $((VX + VW - 40)) $((bar_top + bar_height / 2)) click 1
dialog_shown() { dialog=$(xdotool search --onlyvisible --name "^Audio/MIDI Settings$" 2> /dev/null | head -n 1); [ -n "$dialog" ]; }
wait_for 10 dialog_shown || fail "the notification bar's Settings button opened no settings dialog"
eval "$(xdotool getwindowgeometry --shell "$dialog")"
# "Mute audio input" is the first row of the dialog: a toggle from 35 % of its width, 12 to 36 px down
# (no window manager, so no frame around the dialog's content).
xdotool mousemove $((X + WIDTH * 35 / 100 + 10)) $((Y + 24)) click 1
bar_gone() { [ "$(window_height)" -eq $((muted_height - bar_height)) ]; }
wait_for 10 bar_gone || fail "unticking \"Mute audio input\" did not take the bar away (window $(window_height) px high, $muted_height before)"
page_moved_up() { find_windows && [ "$VY" -eq "$bar_top" ]; }
wait_for 10 page_moved_up || fail "the page did not follow the editor up: its top is at $VY, the editor's at $bar_top"
xdotool key Escape # closes the dialog (the keyboard goes to the window under the pointer)
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Audio/MIDI Settings$' > /dev/null 2>&1" || fail "the settings dialog did not close"
pass "unmuting removes the ${bar_height} px notification bar; the page's window moved up with the editor (top at $VY)"

# By screenshot: where the bar was, the page's own top rows show, each as rich as they were below the
# bar (the page pulses gently, so they are not compared pixel for pixel).
strip_is_page() {
  shot unmuted
  local n; n=$(fewest_colours_in_a_row unmuted "${VW}x${bar_height}+${VX}+${bar_top}")
  [ "${n:-0}" -ge 8 ]
}
before=$(fewest_colours_in_a_row muted "${VW}x${bar_height}+${VX}+${page_top}")
[ "${before:-0}" -ge 8 ] || fail "the page's top rows show only ${before:-0} colours below the bar (see $out/window-muted.png)"
wait_for 10 strip_is_page \
  || fail "a band of $(fewest_colours_in_a_row unmuted "${VW}x${bar_height}+${VX}+${bar_top}") colour(s) under the title bar after unmuting, not the page's top (see $out/window-unmuted.png)"
pass "by screenshot the page's top meets the editor's top: no band where the bar was (each row at least $(fewest_colours_in_a_row unmuted "${VW}x${bar_height}+${VX}+${bar_top}") colours, $before below the bar before)"

# ---- The corner resizer above the page.
lit=$(resizer_pixels unmuted)
[ "${lit:-0}" -ge 10 ] || fail "no resizer drawn in the editor's bottom-right corner (${lit:-0} light pixels; see $out/window-unmuted.png)"
pass "the resizer shows in the editor's bottom-right corner ($lit light pixels of its lines)"

resize_from_corner $((VX + VW + 54)) $((VY + VH + 54)) "a drag from 6 px inside the corner" '[ "$VW" -gt "$w0" ]'
shot grown
lit=$(resizer_pixels grown)
[ "${lit:-0}" -ge 10 ] || fail "the resizer is not in the grown editor's corner (see $out/window-grown.png)"
resize_from_corner $((VX + 40)) $((VY + 40)) "a drag far inside, past the smallest size" '[ "$VW" -eq 450 ]'
shot smallest
lit=$(resizer_pixels smallest)
[ "${lit:-0}" -ge 10 ] || fail "the resizer is not in the smallest editor's corner (see $out/window-smallest.png)"
pass "the resizer follows the corner (screenshots $out/window-grown.png, $out/window-smallest.png)"

# ---- The window within the screen (the whole display is its work area here).
eval "$(xdotool getdisplaygeometry --shell)"
screen_w=$WIDTH screen_h=$HEIGHT
window_geometry() { eval "$(xdotool getwindowgeometry --shell "$window")"; WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT; }
# The whole window (title bar and borders too) on the screen, touching its bottom or right edge.
window_at_the_edge() {
  window_geometry
  [ "$WX" -ge 0 ] && [ "$WY" -ge 0 ] && [ $((WX + WW)) -le "$screen_w" ] && [ $((WY + WH)) -le "$screen_h" ] \
    && { [ $((WY + WH)) -eq "$screen_h" ] || [ $((WX + WW)) -eq "$screen_w" ]; }
}
resize_from_corner $((screen_w + 300)) $((screen_h + 300)) "a drag past the screen's bottom-right corner" window_at_the_edge
shot edge
window_geometry
pass "the window stopped at the screen's edge: ${WW}x${WH} at $WX,$WY on a ${screen_w}x${screen_h} screen (see $out/window-edge.png)"

# Along one axis the pointer leads and the other follows the aspect, shrinking as well as growing.
resize_from_corner $((VX + VW - 6 - 150)) $((VY + VH - 6)) "a drag straight left" '[ "$VW" -eq $((w0 - 150)) ]'
resize_from_corner $((VX + VW - 6)) $((VY + VH - 6 - 100)) "a drag straight up" '[ "$VH" -eq $((h0 - 100)) ]'
resize_from_corner $((VX + VW - 6 + 120)) $((VY + VH - 6)) "a drag straight right" '[ "$VW" -eq $((w0 + 120)) ]'

# ---- A scale stored for a larger screen: the restart opens at the largest that fits, and keeps it.
stop_app
sed -i '/name="filterState"/d' "$wrapper_settings" # the processor's stored scale would win over the file
printf '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<PelmoraDelaySettings windowScale2="1.8"/>\r\n' > "$settings_xml"
before=$(settings_time)
start_app
wait_for 30 page_drawn || fail "the window does not show the page after a restart at scale 1.8"
opened_within() { window_geometry; [ "$WX" -ge 0 ] && [ "$WY" -ge 0 ] && [ $((WX + WW)) -le "$screen_w" ] && [ $((WY + WH)) -le "$screen_h" ]; }
wait_for 10 opened_within || fail "stored at scale 1.8, the window opened at ${WW}x${WH} at $WX,$WY on a ${screen_w}x${screen_h} screen"
[ $((WY + WH)) -ge $((screen_h - 10)) ] || fail "stored at scale 1.8, the window opened smaller than what fits: ${WW}x${WH} at $WX,$WY"
wait_for 20 settings_follow "$before" || fail "the settings file does not hold the scale the window opened at (view ${VW}x${VH}, file: $(cat "$settings_xml"))"
pass "stored at scale 1.8, the window opened within the ${screen_w}x${screen_h} screen: ${WW}x${WH} at $WX,$WY; the settings file now holds $(settings_scale)"

stop_app
echo "$passed passed, 0 failed"
