#!/usr/bin/env bash
# Installs what the ARM64 check needs on an x86-64 Debian: the cross
# compiler, qemu-user, and the arm64 libraries the programs link, through
# Debian's multiarch (they install beside the amd64 ones).
# Does nothing when they are all there already.
set -euo pipefail
[ "$(dpkg --print-architecture)" = amd64 ] || exit 0
packages=(g++-aarch64-linux-gnu qemu-user libsdl2-dev:arm64 libopenmpt-dev:arm64 zlib1g-dev:arm64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
