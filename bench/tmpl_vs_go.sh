#!/usr/bin/env bash
# Times our template engine and, when Go is installed, Go's text/template on
# the same 50-service manifest in the same run, and prints both and the ratio.
#   bench/tmpl_vs_go.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/tmpl_bench"
[[ -x "$bench" ]] || { echo "tmpl_vs_go: $bench not built (cmake --build $build --target tmpl_bench)" >&2; exit 1; }

json="$(mktemp)"
trap 'rm -f "$json"' EXIT
ORVANE_SOURCE_DIR="$root" "$bench" --benchmark_filter='BM_TmplRender$|BM_TmplParseRender$|BM_TmplParseRenderDecode$' \
  --benchmark_format=json --benchmark_min_time=0.5 >"$json"
read -r ours_pr ours_r ours_prd < <(python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def ns(name):
    b = runs[name]
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return int(b["real_time"] * scale)
print(ns("BM_TmplParseRender"), ns("BM_TmplRender"), ns("BM_TmplParseRenderDecode"))
PY
)
printf 'ours  parse+render         %10d ns\n' "$ours_pr"
printf 'ours  render               %10d ns\n' "$ours_r"
printf 'ours  parse+render+decode  %10d ns  (target: under 1000000)\n' "$ours_prd"

if ! command -v go >/dev/null; then
  echo "go is not installed: no comparison with the reference engine (apt-get install golang-go)"
  exit 0
fi
export GOCACHE="${GOCACHE:-${TMPDIR:-/tmp}/orvane-tmpl-gocache}" GOFLAGS=-mod=mod GOTOOLCHAIN=local GOPROXY=off
go_out="$(cd "$root/bench/tmpl_go" && go run . "$root/bench/tmpl_manifest.tmpl" "$root/bench/tmpl_manifest_data.json")"
go_pr="$(awk '/^go_parse_render_ns/ {print $2}' <<<"$go_out")"
go_r="$(awk '/^go_render_ns/ {print $2}' <<<"$go_out")"
printf 'go    parse+render         %10d ns\n' "$go_pr"
printf 'go    render               %10d ns\n' "$go_r"
python3 -c "import sys; a,b,c,d=map(float,sys.argv[1:]); print(f'ratio go/ours parse+render: {a/b:.2f}x   render: {c/d:.2f}x   (target: at least 2x)')" \
  "$go_pr" "$ours_pr" "$go_r" "$ours_r"
