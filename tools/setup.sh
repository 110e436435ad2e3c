#!/usr/bin/env bash
# Installs what building, running and testing Pelmora Delay needs on Debian 12.
# Idempotent: does nothing but a few look-ups when everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build pkg-config g++ git
  juce-modules-source libwebkit2gtk-4.1-dev libjson-glib-dev libjack-jackd2-dev
  libexpat1-dev
  libgtest-dev libbenchmark-dev valgrind
  xvfb xauth xdotool imagemagick jackd2 webp weston xwayland procps libxtst-dev
  chromium fonts-dejavu-core
  clang-14 libclang-rt-14-dev llvm-14
)
command -v node > /dev/null && command -v npm > /dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# Page tooling and fonts: only when the lock file changed since the last install.
if [ -f package-lock.json ]; then
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
fi
