#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ (plain and under ASan+UBSan), the processor soak
# under ThreadSanitizer, bounded fuzzing (libFuzzer, ASan+UBSan), page, end to end.
# After the plain build, the independent suites run side by side, each into its own log
# (build-logs/); the end-to-end tests run last, on a quiet machine, since they play audio in
# real time. Each suite's log and time are printed when all are done.
set -uo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"
started=$SECONDS
suites=()

# suite <name> <command...>: runs one suite into its log and records its result and time.
suite() {
  local name=$1; shift
  local t0=$SECONDS result=ok
  "$@" > "$logs/$name.log" 2>&1 || result=FAILED
  echo "$result $((SECONDS - t0))" > "$logs/$name.result"
}

cpp_tests() {
  xvfb-run -a -n 140 -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure --timeout 300 -j 4
}

cpp_tests_asan() {
  tools/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SANITIZE=ON || return 1
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    xvfb-run -a -n 170 -s "-screen 0 1280x1024x24" ctest --test-dir build-asan --output-on-failure --timeout 600 -j 3
}

soak_tsan() {
  mkdir -p build-tsan
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SANITIZE_THREAD=ON \
    -DPELMORA_BUILD_BENCH=OFF > build-tsan/configure.log 2>&1 || { cat build-tsan/configure.log; return 1; }
  cmake --build build-tsan --target processor_soak_tests || return 1
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/processor_soak_tests
}

page_tests() {
  node --test --test-concurrency=4 tests/page/
}

e2e_tests() {
  local status=0
  for t in tests/e2e/*.sh; do
    echo "-- $t"
    bash "$t" || status=1
  done
  return $status
}

echo "==== C++ build"
# Every test and benchmark, a missing package failing the configure (tools/run.sh may have
# configured this folder to leave out what was not installed).
if ! tools/build.sh build -DPELMORA_TESTS_IF_FOUND=OFF; then
  echo "The plain build failed; nothing else runs."
  exit 1
fi
echo "(build: $((SECONDS - started)) s)"

# Three more builds share the machine: a few compile jobs each.
export CMAKE_BUILD_PARALLEL_LEVEL=3
echo "==== Side by side: C++ then page, ASan+UBSan, ThreadSanitizer soak, fuzzing"
{ suite "cpp" cpp_tests; suite "page" page_tests; } &
suite "cpp-asan" cpp_tests_asan &
suite "soak-tsan" soak_tsan &
suite "fuzz" tests/fuzz/run.sh 30 &
suites+=(cpp page cpp-asan soak-tsan fuzz)
wait

echo "==== End to end"
suite "e2e" e2e_tests; suites+=(e2e)

status=0
for name in "${suites[@]}"; do
  read -r result seconds < "$logs/$name.result"
  echo
  echo "==== $name: $result ($seconds s)"
  cat "$logs/$name.log"
  [ "$result" = ok ] || status=1
done

echo
echo "==== Summary"
for name in "${suites[@]}"; do
  read -r result seconds < "$logs/$name.result"
  printf '%-10s %-7s %5s s\n' "$name" "$result" "$seconds"
done
echo "total: $((SECONDS - started)) s"
[ $status -eq 0 ] && echo "All test suites passed." || echo "Some tests FAILED."
exit $status
