#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ (plain and under ASan+UBSan), page, end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
status=0
step() { echo; echo "==== $1"; }

step "C++ build"
tools/build.sh build

step "C++ tests"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure --timeout 300 -j 4 || status=1

step "C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
tools/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan --output-on-failure --timeout 600 -j 4 || status=1

if [ -d tests/page ] && ls tests/page/*.test.mjs > /dev/null 2>&1; then
  step "Page tests"
  node --test --test-concurrency=4 tests/page/ || status=1
fi

step "End-to-end tests"
for t in tests/e2e/*.sh; do
  [ -e "$t" ] || continue
  echo "-- $t"
  bash "$t" || status=1
done

echo
[ $status -eq 0 ] && echo "All test suites passed." || echo "Some tests FAILED."
exit $status
