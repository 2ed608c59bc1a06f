#!/bin/sh
# Runs once at install: writes the greeting the service prints.
echo "hello from the Orvane example" > "$(dirname "$0")/greeting.txt"
echo "hello: set up in $(pwd)"
