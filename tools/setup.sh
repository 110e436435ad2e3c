#!/usr/bin/env bash
# Installs what Pelmora Delay needs on Debian 12:
#   tools/setup.sh run   what building and running the application needs (tools/run.sh)
#   tools/setup.sh       that and everything the tests, fuzzing and measures need (tools/test.sh)
# Idempotent: does nothing but a few look-ups when everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-all}
case $mode in run|all) ;; *) echo "usage: tools/setup.sh [run]" >&2; exit 2 ;; esac

# The application: its build tools, JUCE with its -dev packages, our web view's WebKitGTK and
# json-glib, JACK's headers (the standalone opens JACK devices), Expat, a font for what the
# window draws outside the page (title bar, menus, dialogs), and zenity: the framework's native open-file dialog (preset import).
# Without it the framework falls back to a file browser of its own, which lists folders through
# its own strings and reads past their buffers on a file name that is not valid UTF-8.
run_packages=(
  cmake ninja-build pkg-config g++
  juce-modules-source libwebkit2gtk-4.1-dev libjson-glib-dev libjack-jackd2-dev
  libexpat1-dev fonts-dejavu-core zenity
)
# The tests, benchmarks, fuzzing and measures.
test_packages=(
  git
  libgtest-dev libbenchmark-dev valgrind
  xvfb xauth xdotool imagemagick jackd2 webp weston xwayland procps libxtst-dev openbox
  chromium
  clang-14 libclang-rt-14-dev llvm-14
)
command -v node > /dev/null && command -v npm > /dev/null || run_packages+=(nodejs npm)

packages=("${run_packages[@]}")
apt_options=()
if [ "$mode" = run ]; then
  # What the application's packages recommend is media codecs, desktop portals and more
  # fonts, none of which it uses. The full set keeps apt's default, as CI has always had it.
  apt_options+=(--no-install-recommends)
else
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${apt_options[@]}" "${missing[@]}"
fi

# Page packages: the fonts, which the page's build inlines, for the application; the test tools
# as well for the tests. Installed again only when the lock file changed since (npm ci empties
# node_modules first, so the mark of an earlier install goes with it).
current() { [ -f "node_modules/.installed-$1" ] && [ ! package-lock.json -nt "node_modules/.installed-$1" ]; }
if [ "$mode" = all ] && ! current all; then
  npm ci --no-audit --no-fund
  touch node_modules/.installed-all
elif [ "$mode" = run ] && ! current all && ! current run; then
  npm ci --no-audit --no-fund --omit=dev
  touch node_modules/.installed-run
fi
