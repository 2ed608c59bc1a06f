#!/usr/bin/env bash
# Builds the template engine fuzz target with clang (libFuzzer + ASan + UBSan)
# and, with "run", fuzzes it for SECONDS, seeded with the golden templates.
#   fuzz/tmpl_fuzz.sh [OUT_DIR] [run SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-fuzz}
command -v clang++ >/dev/null || { echo "tmpl_fuzz: clang++ not found, skipped"; exit 0; }
mkdir -p "$out"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc \
  fuzz/tmpl_fuzz.cc src/tmpl/*.cc src/base/json_decode.cc src/base/json_value.cc src/base/error.cc \
  -lfmt -lpthread -o "$out/tmpl_fuzz"
if [[ "${2:-}" == "run" ]]; then
  seeds="$out/corpus-tmpl_fuzz"
  mkdir -p "$seeds"
  python3 - "$seeds" tests/tmpl/golden/*.json <<'PY'
import json, sys, hashlib, os
for f in sys.argv[2:]:
    for c in json.load(open(f)):
        blob = c["template"].encode() + b"\0" + c["data"].encode()
        open(os.path.join(sys.argv[1], hashlib.sha1(blob).hexdigest()), "wb").write(blob)
PY
  "$out/tmpl_fuzz" -max_total_time="${3:-60}" -rss_limit_mb=2048 -timeout=10 "$seeds"
fi
