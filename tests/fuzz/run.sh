#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, libFuzzer, ASan + UBSan: build-fuzz) and runs
# each: first every input that once found a fault (tests/fuzz/regressions/<target>,
# plus the very deep inputs made below), then coverage-guided fuzzing from the seed
# corpus (tests/fuzz/corpus/<target>) for a bounded time. Fails on any crash,
# sanitizer report, broken check or hang. New findings land in build-fuzz/findings.
#
# Usage: tests/fuzz/run.sh [seconds per target, default 45] [target ...]
# Longer runs, e.g. an hour each on 4 cores: tests/fuzz/run.sh 3600
# and, for one target with parallel jobs, by hand:
#   build-fuzz/tests/fuzz/fuzz_state -jobs=4 -workers=4 -max_total_time=3600 \
#     build-fuzz/corpus/state tests/fuzz/corpus/state
set -uo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-45}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(state page_message untrusted_json page_events preset_file settings_file)

build=build-fuzz
mkdir -p "$build"
tools/build.sh "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SANITIZE=ON -DPELMORA_FUZZ=ON \
  -DPELMORA_BUILD_TESTS=OFF -DPELMORA_BUILD_BENCH=OFF > "$build/build.log" 2>&1 \
  || { tail -n 60 "$build/build.log"; echo "FAIL: fuzz build"; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Inputs too large to keep in the repository: nesting far deeper than any stack.
deep() { head -c "$1" /dev/zero | tr '\0' "$2"; }
mkdir -p "$work/state" "$work/page_message" "$work/untrusted_json"
le32() { printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
{
  text="<PelmoraDelay>$(deep 50000 '<' | sed 's/</<a>/g')$(deep 50000 '<' | sed 's|<|</a>|g')</PelmoraDelay>"
  printf "VC2!$(le32 ${#text})"
  printf '%s\0' "$text"
} > "$work/state/deep-nesting"
{ printf "['\"',"; deep 300000 '['; } > "$work/untrusted_json/deep-after-single-quote"
{ printf '\0{"eventId":"params","payload":'; cat "$work/untrusted_json/deep-after-single-quote"; } \
  > "$work/page_message/deep-after-single-quote"

status=0
summary="$work/summary"
run_target() {
  local t=$1 bin="$build/tests/fuzz/fuzz_$t" log="$build/fuzz-$t.log"
  [ -x "$bin" ] || bin="$build/tests/fuzz/headless/fuzz_$t"
  local corpus="$build/corpus/$t" findings="$build/findings/$t"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  local dict=-dict=tests/fuzz/json.dict
  case $t in state|settings*) dict=-dict=tests/fuzz/xml.dict ;; esac

  local kept=(tests/fuzz/regressions/"$t"/* "$work/$t"/*)
  local replay=()
  for f in "${kept[@]}"; do [ -f "$f" ] && replay+=("$f"); done
  # (In subshells: the shell's own word on a crashed child stays out of the output.)
  if [ ${#replay[@]} -gt 0 ] && ! ("$bin" -timeout=30 -rss_limit_mb=4096 "${replay[@]}" > "$log.replay" 2>&1) 2> /dev/null; then
    echo "$t: a kept finding fails again (see $log.replay)" >> "$summary.fail"
    grep -m 4 -E "ERROR: [A-Z]|FUZZ CHECK|Running:|runtime error" "$log.replay" | sed "s|^|  $t: |" >> "$summary.fail"
  fi

  if ("$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$dict" "$corpus" "tests/fuzz/corpus/$t" > "$log" 2>&1) 2> /dev/null; then
    result=ok
  else
    result=FAILED
    echo "$t: fuzzing found a fault (see $log, input in $findings)" >> "$summary.fail"
    grep -m 2 -E "ERROR: [A-Z]|FUZZ CHECK|runtime error" "$log" | sed "s|^|  $t: |" >> "$summary.fail"
  fi

  local units persec
  units=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  persec=$(grep -m1 'stat::average_exec_per_sec' "$log" | awk '{print $2}')
  printf '%-16s %10s runs %8s runs/s  %s\n' "$t" "${units:-?}" "${persec:-?}" "$result" >> "$summary"
}

for t in "${targets[@]}"; do run_target "$t" & done
wait

sort "$summary"
if [ -f "$summary.fail" ]; then
  cat "$summary.fail"
  status=1
fi
exit $status
