#!/usr/bin/env bash
# Builds the example distribution served to the launcher as a file:// base URL:
#   scripts/make-example-dist.sh OUT_DIR
# OUT_DIR/dist/archives/  the services' archives (tar.gz, zip, tar.xz)
# OUT_DIR/dist/launcher/  the manifest, once per GOOS-GOARCH name
# OUT_DIR/dist/services/  the same manifests for the "service" role
# OUT_DIR/config.json     a configuration file pointing at them, data in OUT_DIR/data
set -euo pipefail
src=$(cd "$(dirname "$0")/../examples/dist-src" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
dist=$out/dist
rm -rf "$dist"
mkdir -p "$dist/archives" "$dist/launcher" "$dist/services"
(cd "$src/services/hello" && tar -czf "$dist/archives/hello-1.0.0.tar.gz" run.sh setup.sh)
(cd "$src/services/ticker" && zip -q "$dist/archives/ticker-1.0.0.zip" run.sh)
(cd "$src/services/web" && tar -cJf "$dist/archives/web-1.0.0.tar.xz" run.sh index.html)
for arch in amd64 arm64 386 arm armv5 armv6 armv7 riscv64 ppc64le s390x mips64le; do
  cp "$src/manifest.json.tmpl" "$dist/launcher/linux-$arch.json"
  cp "$src/manifest.json.tmpl" "$dist/services/linux-$arch.json"
done
cat > "$out/config.json" <<JSON
{
  "BaseURL": "file://$dist",
  "DataDir": "$out/data"
}
JSON
echo "$out/config.json"
