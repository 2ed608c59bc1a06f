#!/usr/bin/env bash
# Builds the configuration fuzz targets with clang (libFuzzer + ASan + UBSan)
# and, with "run", fuzzes each for SECONDS (seeds: fuzz/config_seeds/).
#   fuzz/config_fuzz.sh [OUT_DIR] [run SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-fuzz}
command -v clang++ >/dev/null || { echo "config_fuzz: clang++ not found, skipped"; exit 0; }
mkdir -p "$out"
srcs=(src/supervisor/config/*.cc src/base/log.cc src/base/quote.cc src/base/error.cc)
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc
       $(pkg-config --cflags re2))
libs=($(pkg-config --libs re2) -lfmt -lpthread)
mkdir -p "$out/obj"
objs=()
for src in "${srcs[@]}"; do
  obj="$out/obj/$(echo "$src" | tr / _).o"
  [[ "$obj" -nt "$src" && -z "$(find src/base src/supervisor/config -name '*.h' -newer "$obj")" ]] ||
    clang++ "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -c "$src" -o "$obj"
  objs+=("$obj")
done
for target in config_ini_fuzz config_eval_fuzz; do
  clang++ "${flags[@]}" "fuzz/$target.cc" "${objs[@]}" "${libs[@]}" -o "$out/$target"
done
if [[ "${2:-}" == "run" ]]; then
  secs=${3:-60}
  for target in config_ini_fuzz config_eval_fuzz; do
    seeds=fuzz/config_seeds/${target#config_}
    seeds=${seeds%_fuzz}
    mkdir -p "$out/corpus-$target"
    "$out/$target" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 \
      -dict=fuzz/config_ini.dict "$out/corpus-$target" "$seeds"
  done
fi
