#!/usr/bin/env bash
# Installs the Debian packages Orvane needs (only the missing ones) and builds it.
#   scripts/setup.sh            install what is missing, build into build/
#   scripts/setup.sh --deps     install what is missing, build nothing
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libarchive-dev libsnappy-dev libbrotli-dev zlib1g-dev
  libminiupnpc-dev libnatpmp-dev libre2-dev libcli11-dev libfmt-dev libpugixml-dev
  libhowardhinnant-date-dev tzdata
  rsyslog iproute2 nftables miniupnpd-nftables miniupnpc natpmpc
  python3 procps psmisc
  bzip2 xz-utils lz4 zstd zip unzip brotli
  chromium chromium-driver nodejs
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[[ "${1:-}" == "--deps" ]] && exit 0

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
