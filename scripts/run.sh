#!/usr/bin/env bash
# The main job: installs what is missing, builds, then runs the launcher
# against the bundled example distribution (examples/dist-src, served as a
# file:// base URL). Services are installed under build/example/data; a
# second run finds them installed and only starts them. Ctrl-C stops the
# launcher and every service it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
config=$(scripts/make-example-dist.sh build/example)
cat <<TXT

Orvane is starting with the example distribution.
  Dashboard:      http://127.0.0.1:9001/        (the pages in ./webgui)
  XML-RPC:        http://127.0.0.1:9001/RPC2
  Example site:   http://127.0.0.1:18080/       (the "web" service)
  Service logs:   build/example/data/<service>/<service>.log
Press Ctrl-C to stop the launcher and its services.

TXT
# The control server serves ./webgui from the working directory: stay here.
exec build/orvane --config-file "$config" "$@"
