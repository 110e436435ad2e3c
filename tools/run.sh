#!/usr/bin/env bash
# Sets up, builds and launches the standalone application.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh build
exec "build/PelmoraDelay_artefacts/Release/Standalone/Pelmora Delay" "$@"
