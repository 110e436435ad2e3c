#!/usr/bin/env bash
# Sets up what the application needs, builds the application alone (with the shared code, the
# page and the web view helper it links) and launches it. The build folder is the one that
# tools/test.sh builds in full: tests whose packages are not installed are left out of it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh run
tools/build.sh build --target PelmoraDelay_Standalone -DPELMORA_TESTS_IF_FOUND=ON
exec "build/PelmoraDelay_artefacts/Release/Standalone/Pelmora Delay" "$@"
