#!/usr/bin/env bash
# The costs of recordings, each side by side with its peer (farm-bench --vs):
#   1. recording a live run (the paced probe in a window on Xvfb) against the
#      same run not recording: goal under 1 % of one core.  A live run always
#      records now (for the window's recording key), so the run that does not
#      record is a peer build's from before that: PEER_BUILD=DIR (else the
#      run into a named file against the run into the private one);
#   2. a headless replay of a recorded flight of 90 s against the headless
#      run that recorded it: goal 50 times faster than the 90 s;
#   3. the export of a minute of flight to MP4 against the plain headless
#      replay, and against the minute itself: goal under the minute.
# Usage: bench/recording/recording_bench.sh [BUILD]  (a Release build with
# the benchmarks; built in build/bench when not given).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$here/build/bench}" && pwd)"
if [ $# -eq 0 ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKYVOX_TESTS=OFF -DSKYVOX_BENCH=ON >/dev/null
  cmake --build "$build" -j8 --target skyvox tunegate clipshow skyvox-export pace_probe testclip music sounddrivers >/dev/null
fi
work="$(mktemp -d /tmp/skyvox-recording-bench-XXXXXX)"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cmake --install "$build" --component gamefolder --prefix "$work/game" >/dev/null
cd "$work/game"

# flight.txt: the intro, then 70 s of flight, climbing, turning, firing.
SKYVOX_VIDEO=headless SKYVOX_INPUT="$here/bench/recording/flight.txt" SKYVOX_RECORD="$work/flight.rec" ./skyvox >/dev/null
echo "flight recording: $(stat -c %s "$work/flight.rec") bytes for 90 s"

echo "== 1. recording a live run vs not recording (cpu over 5 s of wall time)"
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :87 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:87
  sleep 1
fi
export SDL_AUDIODRIVER=dummy
probe="$build/bin/pace_probe"
not_recording="$probe 5"
recording=(env SKYVOX_RECORD="$work/live.rec" "$probe" 5)
if [ -n "${PEER_BUILD:-}" ]; then
  not_recording="$PEER_BUILD/bin/pace_probe 5"
  recording=("$probe" 5)
fi
farm-bench -n 5 --timeout 200 --vs "$not_recording" -- "${recording[@]}"

echo "== 2. headless replay of the 90 s flight vs the headless run that recorded it"
farm-bench -n 5 --timeout 300 --vs "env SKYVOX_VIDEO=headless SKYVOX_INPUT=$here/bench/recording/flight.txt ./skyvox" -- \
  env SKYVOX_VIDEO=headless SKYVOX_REPLAY="$work/flight.rec" ./skyvox

echo "== 3. export of the flight (its last minute and more) to MP4 vs the plain headless replay"
farm-bench -n 3 --timeout 900 --vs "env SKYVOX_VIDEO=headless SKYVOX_REPLAY=$work/flight.rec ./skyvox" -- \
  ./skyvox-export "$work/flight.rec" "$work/flight.mp4"
farm-bench -n 3 --timeout 900 -- ./skyvox-export "$work/flight.rec" "$work/flight.webm"
