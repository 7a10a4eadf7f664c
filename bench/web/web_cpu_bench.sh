#!/usr/bin/env bash
# The tab's CPU share while flying, side by side with the native game in a
# window in the same run (bench/web/cpu_share.mjs): builds the page
# (scripts/build-web.sh) and a Release build of the programs, then flies
# both for SECONDS (20) with the same keys.  HEADED=1 puts Chromium in a
# window on the same Xvfb instead of headless.
# Usage: bench/web/web_cpu_bench.sh [SECONDS] [BUILD]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-20}"
build="${2:-$here/build/bench}"
"$here/scripts/build-web.sh" --test-driver >/dev/null
if [ $# -lt 2 ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKYVOX_TESTS=OFF -DSKYVOX_BENCH=ON >/dev/null
  cmake --build "$build" -j8 --target skyvox tunegate clipshow testclip music sounddrivers >/dev/null
fi
exec node "$here/bench/web/cpu_share.mjs" "$here/build/web" "$build/bin" "$here/build/web-deps/node/node_modules" \
  "$seconds" "$([ "${HEADED:-0}" = 1 ] && echo headed || echo headless)"
