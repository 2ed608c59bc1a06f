#!/usr/bin/env bash
# Builds the JSON reader fuzz target with clang (libFuzzer + ASan + UBSan)
# and, with "run", fuzzes it for SECONDS.
#   fuzz/json_fuzz.sh [OUT_DIR] [run SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-fuzz}
command -v clang++ >/dev/null || { echo "json_fuzz: clang++ not found, skipped"; exit 0; }
mkdir -p "$out"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc \
  fuzz/json_decode_fuzz.cc src/base/json_decode.cc src/base/json_value.cc src/base/error.cc \
  -lfmt -lpthread -o "$out/json_decode_fuzz"
if [[ "${2:-}" == "run" ]]; then
  seeds="$out/corpus-json_decode_fuzz"
  mkdir -p "$seeds"
  printf '%s' '{"List":[{"S":"a\u00e9\ud83d\ude00","I":-5,"P":80,"B":true,"D":1.5e3}],"one":{"s":"x"},"Cmd":[["a","b"]],"Env":{"K":"V"},"Any":{"n":[1,null,"s",{"x":false}]}}' >"$seeds/seed1"
  printf '%s' '{"Version":"1"} trailing' >"$seeds/seed2"
  "$out/json_decode_fuzz" -max_total_time="${3:-60}" -rss_limit_mb=2048 -timeout=10 "$seeds"
fi
