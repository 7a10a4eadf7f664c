#!/usr/bin/env bash
# The exporter's peak memory and time for each kind of video, side by side
# with a peer build (an earlier commit), in one run: the same 90 s flight
# recorded by each build's own skyvox, exported by each build in turn
# (A B A B ...) at the default size, timed by /usr/bin/time -v.  Goal: every
# kind under 64 MB peak resident memory, the export faster than the flight.
# Usage: bench/recording/export_memory_bench.sh PEER_BUILD [BUILD] [RUNS]
#   (Release builds with skyvox-export and the game folder's targets; BUILD
#   defaults to build/bench of this tree, RUNS to 3.)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
peer="$(cd "$1" && pwd)"
build="$(cd "${2:-$here/build/bench}" && pwd)"
runs="${3:-3}"
work="$(mktemp -d /tmp/skyvox-export-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT


for side in peer this; do
  b="$peer"; [ "$side" = this ] && b="$build"
  cmake --install "$b" --component gamefolder --prefix "$work/$side" >/dev/null
  (cd "$work/$side" && SKYVOX_VIDEO=headless SKYVOX_INPUT="$here/bench/recording/flight.txt" SKYVOX_RECORD="$work/$side.rec" \
    ./skyvox >/dev/null)
done

# One export: prints "peak_kb wall_s cpu_s".
measure() {
  local side="$1" kind="$2" log="$work/time.txt"
  (cd "$work/$side" && /usr/bin/time -v -o "$log" ./skyvox-export "$work/$side.rec" "$work/out.$kind" 2>/dev/null)
  awk -F': ' '/Maximum resident/ {peak=$2} /Elapsed \(wall/ {n=split($2,t,":"); wall=t[n]+60*t[n-1]}
              /User time/ {cpu+=$2} /System time/ {cpu+=$2} END {printf "%d %.1f %.1f\n", peak, wall, cpu}' "$log"
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

printf '%-5s %-5s %10s %8s %8s   (median of %s; the flight is 92 s)\n' kind side "peak MB" "wall s" "cpu s" "$runs"
for kind in mp4 webm mkv; do
  : > "$work/peer.$kind"; : > "$work/this.$kind"
  for _ in $(seq "$runs"); do
    measure peer "$kind" >> "$work/peer.$kind"
    measure this "$kind" >> "$work/this.$kind"
  done
  for side in peer this; do
    f="$work/$side.$kind"
    printf '%-5s %-5s %10.1f %8.1f %8.1f\n' "$kind" "$side" "$(cut -d' ' -f1 "$f" | median | awk '{print $1/1024}')" \
      "$(cut -d' ' -f2 "$f" | median)" "$(cut -d' ' -f3 "$f" | median)"
  done
done
