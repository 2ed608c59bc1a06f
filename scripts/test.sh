#!/usr/bin/env bash
# Runs every test: installs what is missing, builds and runs the suite, then
# builds and runs it again under AddressSanitizer + UndefinedBehaviorSanitizer.
#   scripts/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --deps

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DORVANE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure -j2 "${CTEST_ARGS[@]}"
}

CTEST_ARGS=("$@")
echo "== normal build =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BENCH=OFF
echo "== all tests passed =="
