#!/bin/sh
# A tiny example service: greets every two seconds.
n=0
greeting=$(cat "$(dirname "$0")/greeting.txt" 2>/dev/null || echo hello)
while :; do
  n=$((n + 1))
  echo "$greeting #$n from pid $$"
  sleep 2
done
