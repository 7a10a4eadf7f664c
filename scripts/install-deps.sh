#!/usr/bin/env bash
# Installs the Debian packages that a task needs: `play` (building and
# playing), `package` (that, and building the Debian package), `web` (the
# page) or `test` (everything, the default, with the ARM64 check's cross
# tools).  Does
# nothing when they are all there already.
set -euo pipefail
play=(
  build-essential cmake pkg-config
  libsdl2-dev console-setup-linux
  libopenmpt-dev
)
package=(dpkg-dev file)
# The page (scripts/build-web.sh) and its tests in headless Chromium.
web=(emscripten dpkg-dev nodejs chromium)
tests=(
  libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-apps openbox
  x11-xserver-utils
  ffmpeg openmpt123 xmp
  lintian desktop-file-utils appstream man-db
)
case "${1:-test}" in
  play) packages=("${play[@]}") ;;
  package) packages=("${play[@]}" "${package[@]}") ;;
  web) packages=("${web[@]}") ;;
  test)
    packages=("${play[@]}" "${package[@]}" "${web[@]}" "${tests[@]}")
    "$(dirname "$0")/install-arm64-deps.sh"
    ;;
  *) echo "usage: install-deps.sh [play|package|web|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's nodejs brings npm with it only where the node is Debian's own.
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
