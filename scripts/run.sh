#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the launcher with
# the bundled example options (examples/config.json, data in ./orvane-data).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/orvane --config-file examples/config.json "$@"
