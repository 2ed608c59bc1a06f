#!/bin/sh
# Builds and runs the output-logging benchmark (logging_bench.cc) against the
# logging library alone, so it runs even while other modules are mid-edit.
# Usage: bench/logging_bench.sh [build-dir]   (default: build-logging)
# Environment: ORVANE_BENCH_BYTES (default 1 GiB), ORVANE_BENCH_DIR (/tmp),
# ORVANE_BENCH_ROUNDS (3), ORVANE_BENCH_ROTATE (50000000).
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-logging}
[ -f "$build/build.ninja" ] || cmake -S "$src" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j2 orvane_supervisor_logging >/dev/null
out=$build/bench/logging_bench_standalone
mkdir -p "$(dirname "$out")"
c++ -std=c++20 -O2 -g -DNDEBUG -DFMT_SHARED -I"$src/src" -o "$out" "$src/bench/logging_bench.cc" \
  "$build/src/supervisor/logging/liborvane_supervisor_logging.a" \
  "$build/src/base/liborvane_base.a" -lbenchmark -lfmt -pthread
exec "$out" --benchmark_counters_tabular=true
