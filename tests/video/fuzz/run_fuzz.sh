#!/usr/bin/env bash
# Builds the reader's fuzzer with clang (the main build may use another
# compiler) and runs it for a while, seeded with the fixtures and the clip.
# Usage: run_fuzz.sh SOURCE_DIR WORK_DIR SEEDS_PROGRAM CLIP SECONDS
set -euo pipefail
source_dir=$1 work=$2 seeds=$3 clip=$4 seconds=$5
rm -rf "$work"
mkdir -p "$work/seeds" "$work/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$source_dir/intro_video/include" -I"$source_dir/platform/include" -I"$source_dir/platform" \
  "$source_dir/tests/video/fuzz/reader_fuzz.cpp" "$source_dir/intro_video/avi_reader.cpp" \
  "$source_dir/platform/files.cpp" -o "$work/reader_fuzz"
"$seeds" "$work/seeds"
cp "$clip" "$work/seeds/Test.avi"
cd "$work"
# New finds go to corpus/, the seeds stay as they are.
./reader_fuzz -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -max_len=65536 \
  -print_final_stats=1 corpus seeds
