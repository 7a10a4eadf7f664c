#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh" test
# The page and its browser tests' driver (label browser).
"$here/scripts/build-web.sh" --test-driver
build="$here/build/test"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKYVOX_SANITIZE=ON -DSKYVOX_WERROR=ON \
  -DSKYVOX_WEB_DIR="$here/build/web" -DSKYVOX_WEB_NODE_MODULES="$here/build/web-deps/node/node_modules" >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
