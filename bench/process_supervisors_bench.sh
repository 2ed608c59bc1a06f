#!/bin/sh
# Runs our supervisor, runit and s6 side by side on the same N sleep children
# (process_supervisors_bench.cc). Installs runit and s6 from Debian when they
# are missing and builds the driver against the supervisor libraries alone.
# Usage: bench/process_supervisors_bench.sh [build-dir] [driver options]
#   driver options: --n=100,1000 --idle=30 --peers=runit,s6
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-process}
[ $# -gt 0 ] && shift
if ! command -v runsvdir >/dev/null || ! command -v s6-svscan >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends runit s6 >/dev/null
fi
[ -f "$build/build.ninja" ] || cmake -S "$src" -B "$build" -G Ninja >/dev/null
ninja -C "$build" -j2 orvane_supervisor_process >/dev/null
out=$build/bench/process_supervisors_bench_standalone
mkdir -p "$(dirname "$out")"
b=$build/src
c++ -std=c++20 -O2 -g -DNDEBUG -DFMT_SHARED -I"$src/src" -o "$out" "$src/bench/process_supervisors_bench.cc" \
  "$b/supervisor/process/liborvane_supervisor_process.a" "$b/supervisor/events/liborvane_supervisor_events.a" \
  "$b/supervisor/logging/liborvane_supervisor_logging.a" "$b/supervisor/config/liborvane_supervisor_config.a" \
  "$b/base/liborvane_base.a" -ldate-tz -lre2 -lcrypto -lbenchmark -lfmt -pthread
exec "$out" "$@"
