#!/usr/bin/env bash
# The application as a user meets it: the real standalone under Xvfb on a JACK dummy server with a
# fresh HOME, worked through its window with real input (xdotool) at positions taken from the
# page's own layout, its sound recorded by a JACK client of ours.
# First run: a preset saved on the page lands in the presets folder with the store's exact bytes;
# a click on the Normal switch and a drag on the Time knob change the parameters and the sound
# (the recorded echoes move to the new time, in the new mode); a resize of the window writes the
# settings file; when the web view helper is killed a new one brings the page back, in the same
# place and in the same state, while the sound goes on without a gap; the close button quits the
# application cleanly, leaving no helper or WebKit process.
# Second run: the window opens at the saved scale and the saved preset is listed: stepping to it on
# the page brings its sound back; closed while its web view helper is stopped, the application still
# quits, and nothing of the helper's process group (the helper, WebKit's processes) is left.
# Third run: killed outright while its helper is stopped, the application takes the helper's whole
# process group with it.
set -uo pipefail
source "$(dirname "$0")/session.bash"

probe="$tools_dir/jack-impulse-probe"
offline="$tools_dir/pelmora-offline"
[ -x "$probe" ] && [ -x "$offline" ] || fail "the e2e tools are not built"

# Clicks an element and waits until the page's picture changes.
click_and_see() {
  local before; before=$(view_digest)
  xdotool mousemove ${at[$1]} click 1
  wait_for 10 bash -c "[ \"\$(import -window root -crop ${VW}x${VH}+${VX}+${VY} +repage rgb:- 2> /dev/null | md5sum)\" != '$before' ]" \
    || fail "the page did not change after a click on $1"
}

# Records impulses played into the app; the probe's line goes to the named variable.
record() {
  local -n line=$1
  line=$("$probe" "Pelmora Delay" 8.0 1.0 3.5 0.25 "$work/$2.f32") || fail "the probe could not record ($2)"
  cp "$work/$2.f32" "$out/user-$2.f32"
}

# The parameters the app stored when it closed ("id=value" lines).
stored_parameters() {
  local encoded
  encoded=$(sed -n 's/.*name="filterState" val="\([^"]*\)".*/\1/p' "$wrapper_settings")
  [ -n "$encoded" ] || fail "the application stored no state when it closed"
  "$offline" read-state "$encoded"
}

# Checks a recording (of any length, impulses as record() plays them) against the processor run
# offline with the stored parameters.
check_sound() {
  local name=$1 line=$2; shift 2
  local params=("$@") time wob seconds
  time=$(printf '%s\n' "${params[@]}" | sed -n 's/^time=//p')
  wob=$(printf '%s\n' "${params[@]}" | sed -n 's/^wob=//p')
  seconds=$(awk -v b="$(stat -c %s "$work/$name.f32")" 'BEGIN { print b / 8 / 48000 }')
  # The processor's echo shape at these settings, made where it is exact (see echo-check.mjs).
  "$offline" impulses 48000 1024 "$seconds" 1.0 3.5 0.25 "${params[@]}" wob=0 sync=0 time=250 > "$work/$name-model.f32" \
    || fail "the offline run failed"
  node tests/e2e/echo-check.mjs wobbled "$work/$name.f32" "$work/$name-model.f32" \
    "$(awk -v t="$time" 'BEGIN { print t * 48 }')" "$wob" $line | sed 's/^/   /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "$name: the recorded sound is not the stored parameters' sound"
}

# True while a process of the group runs (a zombie has ended).
group_live() { ps -eo pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'; }
group_size() { ps -eo pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { n++ } END { print n + 0 }'; }
group_members() { ps -eo pgid=,pid=,stat=,comm= | awk -v g="$1" '$1 == g { print $2, $3, $4 }' | tr '\n' ' '; }
group_gone() { ! group_live "$group"; }

# The web view helper, a child of the application, in the variable helper.
find_helper() {
  local child
  helper=""
  for child in $(pgrep -P "$app_pid"); do
    [ "$(basename "$(readlink "/proc/$child/exe")")" = PelmoraWebViewHelper ] && helper=$child
  done
  [ -n "$helper" ]
}

# Stops the helper, which leads a process group that WebKit's processes have joined; the group is
# left in the variable group.
stop_helper() {
  find_helper || fail "no web view helper under the application"
  group=$(ps -o pgid= -p "$helper" | tr -d ' ')
  [ "$group" = "$helper" ] || fail "the helper $helper is not the leader of its own process group ($group)"
  [ "$(group_size "$group")" -ge 3 ] || fail "the helper's group holds $(group_size "$group") processes, not the helper and WebKit's"
  kill -STOP "$helper"
}

close_window() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # The close button at the right end of the window's own title bar.
  xdotool mousemove $((X + WIDTH - 17)) $((Y + 17)) click 1
  wait_for 30 bash -c "! kill -0 $app_pid 2> /dev/null" || fail "the application did not quit when its window was closed"
  wait "$app_pid"; local code=$?
  app_pid=""
  [ $code -eq 0 ] || fail "the application quit with status $code"
  local left
  wait_for 10 test -z "$(session_leftovers)" || { left=$(session_leftovers); fail "left running: $left"; }
}

start_session
presets="$HOME/Documents/Pelmora Delay/Presets"
settings_xml="$HOME/.config/Pelmora Delay/settings.xml"
wrapper_settings="$HOME/.config/Pelmora Delay.settings"
write_wrapper_settings ""

# ==== First run
start_app
wait_for 30 test -d "$presets" || fail "the page's \"ready\" never reached the editor"
wait_for 30 page_drawn || fail "the window does not show the page"
locate '#psOpen' '#mNormal' '#k-time'
pass "the page is up (view ${VW}x${VH})"

# A preset saved on the page, by name, at the sound the app starts with.
click_and_see '#psOpen'
xdotool type --delay 30 "E2E Default"
xdotool key Return
saved="$presets/E2E Default.pelmora"
wait_for 20 test -s "$saved" || fail "no preset file after Save"
expected="$work/expected.pelmora"
printf '{\r\n  "agc": true,\r\n  "mode": "pp",\r\n  "time": 250,\r\n  "fb": 0.13,\r\n  "hp": 120,\r\n  "lp": 6000,\r\n  "res": 0,\r\n  "sat": true,\r\n  "satType": "tape",\r\n  "drive": 0,\r\n  "wob": 0.2,\r\n  "mix": 0.4,\r\n  "width": 1,\r\n  "pan": 0,\r\n  "duck": 0,\r\n  "crazy": 0,\r\n  "sync": true,\r\n  "bpm": 120,\r\n  "div": "1/8",\r\n  "dryKill": false\r\n}' > "$expected"
cmp -s "$saved" "$expected" || { od -c "$saved" | head -20; fail "the preset file does not hold the record in the store's layout"; }
pass "a preset saved on the page is $saved, byte for byte"
xdotool key Escape

# The Normal switch, then the Time knob dragged 50 px up: about 0.3 of its travel.
click_and_see '#mNormal'
read -r kx ky <<< "${at['#k-time']}"
xdotool mousemove "$kx" "$ky" mousedown 1
for step in 1 2 3 4 5; do xdotool mousemove "$kx" $((ky - 10 * step)); done
xdotool mouseup 1
record moved_line moved

# A resize, as a window manager makes it: the settings file follows. (The page's own height
# report may have resized the window, and so written the file, already at start.)
eval "$(xdotool getwindowgeometry --shell "$window")"
before=$(stat -c %.9Y "$settings_xml" 2> /dev/null || echo 0)
resized_at=$(date +%s.%N)
xdotool windowsize "$window" $((WIDTH + 160)) $((HEIGHT + 170))
rewritten() { [ -s "$settings_xml" ] && [ "$(stat -c %.9Y "$settings_xml")" != "$before" ]; }
wait_for 20 rewritten || fail "no settings file written after a resize"
written_at=$(stat -c %.9Y "$settings_xml")
scale=$(sed -n 's/.*windowScale2="\([^"]*\)".*/\1/p' "$settings_xml")
[ -n "$scale" ] || fail "the settings file holds no scale: $(cat "$settings_xml")"
pass "a resize wrote the settings file (scale $scale) $(awk -v a="$written_at" -v b="$resized_at" 'BEGIN { printf "%.2f", a - b }') s later"

# The helper killed while the sound is recorded: a new helper brings the page back into the
# window, in the same place, and the page's "ready" brings back the state it showed (the Normal
# switch, which a page without it shows off); the recording goes on across all of it.
find_helper || fail "no web view helper under the application"
first_helper=$helper
find_windows || fail "the window does not show the page"
view_before="${VW}x${VH}+${VX}+${VY}"
locate '#mNormal' '#mPP'
read -r nx ny <<< "${at['#mNormal']}"
read -r px _ <<< "${at['#mPP']}"
switches="$((px - nx + 110))x28+$((nx - 50))+$((ny - 14))"
switches_shot() { import -window root -crop "$switches" +repage "$1" 2> /dev/null; }
switches_shot "$work/switches-before.png"

"$probe" "Pelmora Delay" 20.0 1.0 3.5 0.25 "$work/across_helper.f32" > "$work/across_helper.line" 2> "$work/probe.log" &
probe_pid=$!
wait_for 10 bash -c "jack_lsp -c 2> /dev/null | grep -q '^pelmora-probe:in_1'" || fail "the probe did not start"
killed_at=$(date +%s.%N)
kill "$first_helper"
wait_for 10 bash -c "! kill -0 $first_helper 2> /dev/null" || fail "the helper did not go"
new_helper() { find_helper && [ "$helper" != "$first_helper" ]; }
wait_for 30 new_helper || fail "no new helper after the first was killed"
wait_for 30 page_drawn || fail "the window does not show the page again after its helper was killed"
[ "${VW}x${VH}+${VX}+${VY}" = "$view_before" ] || fail "the page came back at ${VW}x${VH}+${VX}+${VY}, not $view_before"
same_switches() {
  switches_shot "$work/switches-after.png"
  [ "$(compare -metric AE -fuzz 5% "$work/switches-before.png" "$work/switches-after.png" null: 2>&1)" -lt 10 ] 2> /dev/null
}
wait_for 30 same_switches || fail "the page came back without its state (the mode switches differ)"
back_at=$(date +%s.%N)
kill -0 "$probe_pid" 2> /dev/null || fail "the page came back only after the recording had ended"
wait "$probe_pid" || fail "the probe could not record (across_helper): $(cat "$work/probe.log")"
across_helper_line=$(cat "$work/across_helper.line")
cp "$work/across_helper.f32" "$out/user-across_helper.f32"
kill -0 "$app_pid" 2> /dev/null || fail "the application died with its helper"
pass "a new helper brought the page back, in place and in its state, $(awk -v a="$back_at" -v b="$killed_at" 'BEGIN { printf "%.2f", a - b }') s after the first was killed"

close_window
pass "the close button quits the application cleanly, no helper or WebKit process left"

mapfile -t params < <(stored_parameters)
printf '%s\n' "${params[@]}" | grep -qx 'pingpong=0' || fail "the Normal switch did not reach the parameters: ${params[*]}"
time=$(printf '%s\n' "${params[@]}" | sed -n 's/^time=//p')
awk -v t="$time" 'BEGIN { exit !(t > 600 && t < 1600) }' || fail "the drag did not move Time to about a second: $time ms"
pass "the click and the drag set the parameters: normal mode, Time $time ms"
check_sound moved "$moved_line" "${params[@]}"
pass "the recorded echoes moved to $time ms, in normal mode"
check_sound across_helper "$across_helper_line" "${params[@]}"
pass "the sound went on unchanged while the helper was killed and replaced"

# ==== Second run: the saved scale and the saved preset.
start_app
wait_for 30 page_drawn || fail "the window does not show the page after a restart"
awk -v w="$VW" -v s="$scale" 'BEGIN { d = w - 750 * s; exit !(d <= 0.5 && d >= -0.5) }' \
  || fail "the page is $VW px wide at the saved scale $scale (expected $(awk -v s="$scale" 'BEGIN { print 750 * s }'))"
pass "the window opens at the saved scale ($VW px wide)"
locate '#psPrev'
click_and_see '#psPrev' # from the first entry to the last: the user's preset
record preset_line preset
stop_helper
close_window
wait_for 10 group_gone || fail "the stopped helper's process group outlived the application: $(group_members "$group")"
pass "closed while its helper was stopped, the application quits and leaves nothing of the helper's group"
mapfile -t params < <(stored_parameters)
printf '%s\n' "${params[@]}" | grep -qx 'pingpong=1' || fail "the saved preset was not applied: ${params[*]}"
check_sound preset "$preset_line" "${params[@]}"
pass "the saved preset is listed after a restart and brings its sound back (echo at 250 ms, ping-pong)"

# ==== Third run: killed outright while the helper is stopped.
start_app
wait_for 30 page_drawn || fail "the window does not show the page after a restart"
stop_helper
kill -KILL "$app_pid"
wait "$app_pid" 2> /dev/null
app_pid=""
wait_for 10 group_gone || fail "the stopped helper's process group outlived the killed application: $(group_members "$group")"
wait_for 10 test -z "$(session_leftovers)" || fail "left running: $(session_leftovers)"
pass "killed outright while its helper was stopped, the application takes the helper's group with it"

echo "$passed passed, 0 failed"
