#!/bin/sh
# An example service that writes the time every second, on stderr half the time.
while :; do
  date '+tick %H:%M:%S'
  date '+tock %H:%M:%S' >&2
  sleep 1
done
