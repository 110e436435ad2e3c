#!/usr/bin/env bash
# Configures and builds one build folder, all of it or the targets named:
#   tools/build.sh <folder> [--target <target>]... [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"; shift
targets=()
options=()
while [ $# -gt 0 ]; do
  case $1 in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
mkdir -p "$dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" "${targets[@]}" -- -k 0
