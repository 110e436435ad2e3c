#!/usr/bin/env bash
# A preset imported as a user does it: the real standalone under Xvfb with a fresh HOME whose
# presets folder also holds files named in bytes that are not UTF-8 (a Latin-1 name). "Load
# preset file…" opens the desktop's native open-file dialog (zenity), not the framework's own
# browser, which would read those names unchecked; a file chosen there is copied into the
# presets folder in the store's layout, listed, and applied on the page; the names the store
# cannot show stay where they are, untouched. "Load preset file…" pressed three times at once opens
# three dialogs, each replacing the one before: the latest stays and imports, and the replaced ones
# leave no defunct process behind.
set -uo pipefail
source "$(dirname "$0")/session.bash"

real_zenity=$(command -v zenity) || fail "zenity is not installed (tools/setup.sh installs it)"

# Mean brightness (0..1) of the view's top tenth: the presets dialog's backdrop darkens it.
top_brightness() { import -window root -crop "${VW}x$((VH / 10))+${VX}+${VY}" +repage png:- 2> /dev/null | convert - -format "%[fx:mean]" info:; }
# The desktop's dialog (zenity's window), not the framework's own browser of the same title.
dialog_window() {
  local w
  for w in $(xdotool search --onlyvisible --classname "^zenity$" 2> /dev/null); do
    [ "$(xdotool getwindowname "$w")" = "Load a Pelmora preset" ] && echo "$w" && return
  done
}

start_session
# The desktop's dialog as the application finds it, counting how often it is started.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho started >> "%s"\nexec "%s" "$@"\n' "$work/dialogs.log" "$real_zenity" > "$work/bin/zenity"
chmod +x "$work/bin/zenity"
export PATH="$work/bin:$PATH"
presets="$HOME/Documents/Pelmora Delay/Presets"
mkdir -p "$presets"
latin1="$presets/Gu"$'\xf0'"r"$'\xfa'"n.pelmora"
lead="$presets/a"$'\xf0'"b.pelmora"
printf '{"mix": 0.5}' > "$latin1"
printf '{"mix": 0.5}' > "$lead"
printf '{"mix": 0.5}' > "$presets/Kept.pelmora"
# A preset wrapped as a page's export wraps it, in another folder.
printf '{"name": "x", "data": {"mix": 0.25, "note": "Caf\xe9"}}' > "$HOME/Dub Wide.json"
write_wrapper_settings ""

start_app
wait_for 30 page_drawn || fail "the window does not show the page"
locate '#psOpen'
open_brightness=$(top_brightness)
xdotool mousemove ${at['#psOpen']} click 1
backdrop_shown() { awk -v a="$(top_brightness)" -v b="$open_brightness" 'BEGIN { exit !(a < 0.8 * b) }'; }
wait_for 10 backdrop_shown || fail "the presets dialog did not open"
# From the name field, which has the focus when the dialog opens, to "Load preset file…" by the
# keyboard: a pointer aimed from the page's layout in chromium may miss a button that our web
# view lays out a few pixels apart. Then pressed twice more, all three within 0.3 s.
xdotool key Tab Tab
xdotool key --delay 120 Return Return Return
dialog_shown() { [ -n "$(dialog_window)" ]; }
wait_for 20 dialog_shown || fail "no native open-file dialog after \"Load preset file…\""
kill -0 "$app_pid" 2> /dev/null || fail "the application died when the dialog listed its folder"
pass "\"Load preset file…\" opens the native dialog on the presets folder, beside names that are not UTF-8"

# A dialog replaced at once may be killed before its first line runs: at least one was replaced.
started() { [ "$(wc -l < "$work/dialogs.log")" -ge 2 ]; }
wait_for 10 started || fail "$(wc -l < "$work/dialogs.log") dialogs started after three presses"
children() { ps -o stat=,comm= --ppid "$app_pid"; }
# The latest dialog open, the two it replaced gone without a trace.
one_open_none_defunct() {
  [ "$(children | awk '$1 !~ /^Z/ && $2 == "zenity"' | wc -l)" -eq 1 ] && ! children | grep -q '^Z'
}
wait_for 10 one_open_none_defunct || fail "after three presses the application's children are: $(children | tr '\n' ' ')"
pass "three presses open $(wc -l < "$work/dialogs.log") dialogs seen starting, each replacing the one before; the replaced ones leave no defunct process"

# No window manager here: the dialog gets the keyboard by hand, then takes a typed path.
# ctrl+L is pressed until the dialog shows its location field.
dialog=$(dialog_window)
dialog_digest() { import -window "$dialog" rgb:- 2> /dev/null | md5sum; }
closed_digest=$(dialog_digest)
location_shown() { xdotool windowfocus --sync "$dialog" key ctrl+l; [ "$(dialog_digest)" != "$closed_digest" ]; }
wait_for 20 location_shown || fail "the dialog shows no location field"
xdotool type --delay 20 "$HOME/Dub Wide.json"
# The first Return may only take the field's completion: pressed again until the dialog goes.
dialog_gone() { [ -z "$(dialog_window)" ]; }
for _ in 1 2 3; do
  xdotool key --window "$dialog" Return 2> /dev/null
  wait_for 3 dialog_gone && break
done
dialog_gone || fail "the dialog did not take the typed path"
imported="$presets/Dub Wide.pelmora"
wait_for 20 test -s "$imported" || fail "the chosen file was not copied into the presets folder"
# The inner record in the store's layout; the Latin-1 é read as the framework reads text, kept as UTF-8.
printf '{\r\n  "mix": 0.25,\r\n  "note": "Caf\xc3\xa9"\r\n}' | cmp -s - "$imported" \
  || { od -c "$imported" | head; fail "the imported preset is not the inner record in the store's layout"; }
pass "the chosen file is stored as \"Dub Wide.pelmora\", the inner record in the store's layout"

for f in "$latin1" "$lead" "$presets/Kept.pelmora"; do
  [ "$(cat "$f")" = '{"mix": 0.5}' ] || fail "$f was changed"
done
kill -0 "$app_pid" 2> /dev/null || fail "the application died during the import"
pass "the files whose names are not UTF-8 are left as they were, and the application runs on"

stop_app
echo "$passed passed, 0 failed"
