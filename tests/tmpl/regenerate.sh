#!/usr/bin/env bash
# Regenerates the golden template cases under tests/tmpl/golden/ by rendering
# them with Go's text/template (the reference engine of the template
# language). Needs Go (Debian: golang-go); the test suite only reads the
# committed JSON files and never runs this.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
command -v go >/dev/null || { echo "regenerate: go is not installed (apt-get install golang-go)" >&2; exit 1; }
export GOCACHE="${GOCACHE:-${TMPDIR:-/tmp}/orvane-tmpl-gocache}"
export GOFLAGS=-mod=mod GO111MODULE=on GOTOOLCHAIN=local GOPROXY=off
cd "$here/golden/gen"
go version
go run . "$here/golden"
