#!/usr/bin/env bash
# Installs the Debian packages that a task needs: `play` (building and
# playing), `package` (that, and building the Debian package), `web` (the
# page) or `test` (everything, the default; on x86-64 with the ARM64 check's
# cross compiler, qemu-user and the arm64 libraries, through Debian's
# multiarch).  Does
# nothing when they are all there already.
set -euo pipefail
play=(
  build-essential cmake pkg-config
  libsdl2-dev libx11-dev libxext-dev console-setup-linux
  libopenmpt-dev
  zlib1g-dev libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
)
package=(dpkg-dev file)
# The page (scripts/build-web.sh: emcc under CMake, the font it converts)
# and its tests in headless Chromium.
web=(emscripten dpkg-dev nodejs chromium cmake make pkg-config console-setup-linux)
tests=(
  libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-apps openbox libfaketime
  x11-xserver-utils
  ffmpeg openmpt123 xmp
  lintian desktop-file-utils appstream man-db
)
arm64=(g++-aarch64-linux-gnu qemu-user libsdl2-dev:arm64 libx11-dev:arm64 libxext-dev:arm64 libopenmpt-dev:arm64 zlib1g-dev:arm64)
case "${1:-test}" in
  play) packages=("${play[@]}") ;;
  package) packages=("${play[@]}" "${package[@]}") ;;
  web) packages=("${web[@]}") ;;
  test)
    packages=("${play[@]}" "${package[@]}" "${web[@]}" "${tests[@]}")
    [ "$(dpkg --print-architecture)" = amd64 ] && packages+=("${arm64[@]}")
    ;;
  *) echo "usage: install-deps.sh [play|package|web|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The page's tests need npm, which comes apart from a node that is Debian's
# own and inside one from elsewhere.
if [[ " ${packages[*]} " == *" nodejs "* ]] && ! command -v npm >/dev/null; then missing+=(npm); fi
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
# The arm64 libraries install beside the amd64 ones once dpkg knows the
# architecture.
if printf '%s\n' "${missing[@]}" | grep -q ':arm64$' && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
