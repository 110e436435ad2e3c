# Shared by the end-to-end scripts (sourced): the real standalone under a private Xvfb display
# with a private JACK dummy server and HOME in a temporary folder, so that parallel runs never
# meet. Defines: app, out, work, start_session, start_app, stop_app, wait_for, fail, pass, and for
# the window: find_windows (window, view, VX VY VW VH), page_drawn, view_digest, locate (at[]).

cd "$(dirname "${BASH_SOURCE[0]}")/../.."
app="$PWD/build/PelmoraDelay_artefacts/Release/Standalone/Pelmora Delay"
tools_dir="$PWD/build/tests"
out="$PWD/build/e2e"
[ -x "$app" ] || { echo "FAIL: $app not built"; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
session_pids=()
app_pid=""
passed=0

cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2> /dev/null
  for p in "${session_pids[@]}"; do kill "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -f "$work/app.log" ] && tail -n 30 "$work/app.log"
  exit 1
}
pass() { echo "ok - $*"; passed=$((passed + 1)); }

# wait_for <seconds> <command...>: runs the command every 50 ms until it succeeds.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.05
  done
}

# JACK keeps one table of eight servers for the whole machine and frees the entry of a server that
# died without leaving (a session killed hard) only when a server of the same name starts again;
# fresh names every time would fill the table for good. The sessions take a name from a small pool
# instead, each held by a lock for the session's life (released by the system however it ends).
take_jack_server_name() {
  local i
  for i in 0 1 2 3 4 5; do
    exec {jack_name_lock}> "/tmp/pelmora-e2e-jack-$i.lock"
    if flock -n "$jack_name_lock"; then
      export JACK_DEFAULT_SERVER="pelmora-e2e-$i"
      return
    fi
    exec {jack_name_lock}>&-
  done
  fail "every JACK server name of the end-to-end tests is in use"
}

# A display, a JACK server at 48 kHz with 1024-frame periods (generous on a busy machine), and a
# fresh HOME. Every process of
# the session carries E2E_SESSION in its environment, so that what it leaves behind can be found.
start_session() {
  export HOME="$work/home" DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
  export E2E_SESSION="pelmora-e2e-$$-$RANDOM"
  take_jack_server_name
  mkdir -p "$HOME/.config"
  local display
  for _ in 1 2 3 4 5; do
    display=$((100 + RANDOM % 800))
    [ -e "/tmp/.X11-unix/X$display" ] || break
  done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 {jack_name_lock}>&- & session_pids+=($!)
  export DISPLAY=":$display"
  jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 1024 > "$work/jackd.log" 2>&1 & session_pids+=($!)
  jack_wait -w -t 10 > /dev/null 2>&1 || fail "the JACK server did not start"
  wait_for 10 xdotool getdisplaygeometry > /dev/null 2>&1 || fail "Xvfb did not start"
}

# The wrapper's own settings as a user leaves them: JACK chosen, input unmuted, and optionally
# the plug-in state it restores at start (its "filterState", in the wrapper's encoding).
write_wrapper_settings() {
  local state=${1:-}
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<PROPERTIES>'
    echo '  <VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system"'
    echo '      audioInputDeviceName="system" audioDeviceRate="48000.0" audioDeviceBufferSize="1024"/></VALUE>'
    echo '  <VALUE name="shouldMuteInput" val="0"/>'
    [ -n "$state" ] && echo "  <VALUE name=\"filterState\" val=\"$state\"/>"
    echo '</PROPERTIES>'
  } > "$HOME/.config/Pelmora Delay.settings"
}

app_ports() { [ "$(jack_lsp 2> /dev/null | grep -c '^Pelmora Delay:')" -eq 4 ]; }

# Starts the application and waits until its window and its JACK ports are there.
start_app() {
  app_started=$(date +%s.%N)
  "$app" > "$work/app.log" 2>&1 & app_pid=$!
  wait_for 30 app_ports || fail "the application registered no JACK ports"
}

stop_app() {
  [ -n "$app_pid" ] || return 0
  kill "$app_pid" 2> /dev/null
  wait "$app_pid" 2> /dev/null
  app_pid=""
}

# Processes still running with this session's marker, other than this script and its own children.
session_leftovers() {
  local pid
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}; pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    tr '\0' '\n' 2> /dev/null < "$env" | grep -qx "E2E_SESSION=$E2E_SESSION" || continue
    local name; name=$(cat "/proc/$pid/comm" 2> /dev/null) || continue
    case $name in Xvfb|jackd|bash|sleep|xdotool|import|convert|node|tr|grep|cat) continue ;; esac
    echo "$pid $name"
  done
}

# ---- the window and the page in it ----
window=""; view=""
declare -A at # selector -> "x y" on the screen

# The application's window and the web view's native window in it, with the view's geometry.
find_windows() {
  window=$(xdotool search --name "^Pelmora Delay$" 2> /dev/null | head -n 1)
  view=""
  local w
  for w in $(xdotool search --class PelmoraWebViewHelper 2> /dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -gt 100 ] && view=$w && VX=$X VY=$Y VW=$WIDTH VH=$HEIGHT
  done
  [ -n "$window" ] && [ -n "$view" ]
}

view_colours() { import -window root -crop "${VW}x${VH}+${VX}+${VY}" +repage png:- 2> /dev/null | convert - -format %k info: 2> /dev/null || echo 0; }
page_drawn() { find_windows && [ "$(view_colours)" -gt 1000 ]; }
view_digest() { import -window root -crop "${VW}x${VH}+${VX}+${VY}" +repage rgb:- 2> /dev/null | md5sum; }

# The page's own layout at the view's size, mapped onto the screen.
locate() {
  local sel x y
  while read -r sel x y; do
    at[$sel]="$((VX + x)) $((VY + y))"
  done < <(node tests/e2e/page-layout.mjs "$VW" "$VH" "$@") || fail "no layout of the page"
}
