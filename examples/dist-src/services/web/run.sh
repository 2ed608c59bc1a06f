#!/bin/sh
# Serves this directory on 127.0.0.1:18080.
cd "$(dirname "$0")" && exec python3 -m http.server 18080 --bind 127.0.0.1
