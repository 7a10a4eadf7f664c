#!/usr/bin/env bash
# Fails when one of the programs named carries a symbol of platform_testing:
# the test hooks reset the machine and feed it keys, and no shipped program
# may hold them.
set -euo pipefail
status=0
for program in "$@"; do
  hooks="$(nm -C "$program" | grep 'machine::testing::' || true)"
  if [ -n "$hooks" ]; then
    echo "$program carries test hooks:"
    echo "$hooks" | head -5
    status=1
  fi
done
exit "$status"
