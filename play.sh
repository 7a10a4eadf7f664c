#!/usr/bin/env bash
# Installs what is missing, builds, lays out the game folder and plays.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh" play
cmake -S "$here" -B "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DSKYVOX_TESTS=OFF -DSKYVOX_BENCH=OFF >/dev/null
cmake --build "$here/build/release" -j"$(nproc)"
cmake --install "$here/build/release" --component gamefolder --prefix "$here/game-folder" >/dev/null
cd "$here/game-folder"
exec ./skyvox
