#!/bin/sh
# Every kind of build the project's scripts ask for configures: the play and
# package build (no tests, no benchmarks) and the benchmarks alone (what the
# bench scripts build).  With only targets allowed in links (asked for here
# too, whatever the top file says), a library that one kind leaves undefined
# stops the configure step here, instead of the link of that kind failing
# later on someone else's machine.
set -eu
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
status=0
for kind in "-DSKYVOX_TESTS=OFF -DSKYVOX_BENCH=OFF" "-DSKYVOX_TESTS=OFF -DSKYVOX_BENCH=ON"; do
  # shellcheck disable=SC2086
  if ! cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_LINK_LIBRARIES_ONLY_TARGETS=ON $kind >"$work/log" 2>&1; then
    echo "configure failed for: $kind"
    grep -A4 "CMake Error" "$work/log" | head -20
    status=1
  fi
  rm -rf "$work/build"
done
exit $status
