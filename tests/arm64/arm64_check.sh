#!/usr/bin/env bash
# Cross-builds worlddump and skyvox for ARM64 and runs them under qemu-user:
# the world at several clocks and altitudes, and a short scripted flight
# with its captures, must come out byte for byte as from the native build.
# Usage: arm64_check.sh SOURCE_DIR WORK_DIR NATIVE_BIN_DIR
set -euo pipefail
source_dir=$1 work=$2 native=$3
run_arm64() { qemu-aarch64 -L /usr/aarch64-linux-gnu "$@"; }

cmake -S "$source_dir" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/tests/arm64/aarch64-toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DSKYVOX_TESTS=OFF -DSKYVOX_BENCH=OFF >"$work/configure.log"
cmake --build "$work/build" -j4 --target worlddump skyvox >"$work/build.log"
arm="$work/build/bin"
# The ELF machine field: 0xb7 is AArch64.
[ "$(od -An -tx1 -j18 -N2 "$arm/worlddump" | tr -d " ")" = b700 ]

faults=0
differ() {
  echo "ARM64 differs from x86-64: $1"
  faults=$((faults + 1))
}

export SKYVOX_VIDEO=headless
for clock in 00:00:00.00 06:30:15.50 12:00:00.00 17:45:00.25 23:59:59.99; do
  for altitude in -127 -115 -51 -7; do
    SKYVOX_CLOCK=$clock "$native/worlddump" --altitude "$altitude" >"$work/native.txt"
    SKYVOX_CLOCK=$clock run_arm64 "$arm/worlddump" --altitude "$altitude" >"$work/arm64.txt"
    [ -s "$work/native.txt" ] || differ "no world from the native worlddump at $clock"
    cmp -s "$work/native.txt" "$work/arm64.txt" || differ "worlddump at $clock, altitude $altitude"
  done
done

# A flight: down through the levels to the lowest (-51 and -115 are among
# those where the rounding of ShapeHeight hinges on the 64-bit significand),
# turns and strides, back up to the highest, a crash into the ridge, the
# dialog, a new game.
cat >"$work/flight.txt" <<'SCRIPT'
0.5 snap start
1 type +++++++++++++++++++++
2.5 snap level51
3 type ++++++++++++++++++++++++++++++++
5 snap level115
5.2 type +++++++
5.8 snap lowest
6 type 4444888
7 snap turned
7.5 type ------------------------------------------------------------
11 snap highest
11.5 type ++
12 buttons 1 0
16 buttons 0 0
16.5 type 6666666666666
18 mouse 320 0
36 snap dialog
37 key a
39 snap again
39.5 key ESC
SCRIPT
for side in native arm64; do
  rm -rf "$work/$side" && mkdir -p "$work/$side/snaps"
  program="$native/skyvox"
  [ "$side" = arm64 ] && program="$arm/skyvox"
  cp "$program" "$work/$side/skyvox"
  launcher=()
  [ "$side" = arm64 ] && launcher=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
  (cd "$work/$side" && SKYVOX_CLOCK=09:30:00.00 SKYVOX_INPUT="$work/flight.txt" SKYVOX_CAPTURE=snaps \
    SKYVOX_TRANSCRIPT=transcript.txt "${launcher[@]}" ./skyvox >out.txt 2>err.txt) || differ "skyvox on $side failed: $(cat "$work/$side/err.txt")"
done
for snap in start level51 level115 lowest turned highest dialog again; do
  [ -s "$work/native/snaps/$snap.png" ] || differ "no native capture $snap"
  cmp -s "$work/native/snaps/$snap.png" "$work/arm64/snaps/$snap.png" || differ "capture $snap"
done
# skyvox starts tunegate beside it, which is not there: natively that prints
# "Bad command or file name"; under qemu-user the failed start goes unseen
# (qemu makes posix_spawn's vfork a fork), so that line is left out.
grep -v "^Bad command or file name" "$work/native/transcript.txt" >"$work/native/compared.txt" || true
cmp -s "$work/native/compared.txt" "$work/arm64/transcript.txt" || differ "the transcript"
[ "$faults" -eq 0 ] && echo "ARM64 under qemu gives the same worlds, captures and transcript as x86-64"
exit "$faults"
