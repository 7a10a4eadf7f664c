#!/usr/bin/env bash
# Builds the page into build/web/: installs what is missing (emscripten,
# Debian's source packages of SDL2 and libopenmpt, node), builds those two
# libraries with emcc once into a cache folder (build/web-deps/, or
# SKYVOX_WEB_CACHE), then the programs with the web tool chain.
# --test-driver: also the browser tests' driver from the npm registry (what
# ./test.sh and the page's benchmark need; serving the page does not).
set -euo pipefail
with_driver=no
for option in "$@"; do
  case "$option" in
    --test-driver) with_driver=yes ;;
    *) echo "build-web: unknown option $option (only --test-driver)" >&2; exit 2 ;;
  esac
done
here="$(cd "$(dirname "$0")/.." && pwd)"
cache="${SKYVOX_WEB_CACHE:-$here/build/web-deps}"
out="$here/build/web"
jobs="${SKYVOX_WEB_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}"
toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
# emcc's JavaScript passes need Debian's node modules (acorn), which a node
# from elsewhere does not look for.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

install_packages() { "$here/scripts/install-deps.sh" web; }

# apt-get source needs a deb-src entry for the release; Debian's own archive
# is the only one asked.
ensure_source_entry() {
  if grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then return 0; fi
  echo "Adding a deb-src entry for bookworm"
  $sudo tee /etc/apt/sources.list.d/skyvox-web-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $sudo apt-get update -qq
}

# The source tree of a Debian source package, fetched once.
fetch_source() {
  local package="$1" pattern="$2"
  mkdir -p "$cache/src"
  if ! compgen -G "$cache/src/$pattern/" >/dev/null; then
    ensure_source_entry >&2  # its messages apart from the path printed below
    (cd "$cache/src" && apt-get source -qq "$package" >/dev/null 2>"$cache/src/$package.log") ||
      { cat "$cache/src/$package.log" >&2; exit 1; }
  fi
  local dirs=("$cache"/src/$pattern/)
  [ -d "${dirs[0]}" ] || { echo "build-web: no source of $package" >&2; exit 1; }
  echo "${dirs[0]%/}"
}

# The objects of a library packed as lib<LIB>.a in the cache's prefix, with a
# pkg-config file NAME.pc that the page's build finds it by.
pack_library() {
  local name="$1" lib="$2" objects="$3" version="$4" description="$5" cflags="$6" libs="$7"
  mkdir -p "$cache/prefix/lib/pkgconfig"
  rm -f "$cache/prefix/lib/lib$lib.a"
  emar rcs "$cache/prefix/lib/lib$lib.a" "$objects"/*.o
  cat >"$cache/prefix/lib/pkgconfig/$name.pc" <<PC
prefix=$cache/prefix
Name: $name
Description: $description
Version: $version
Cflags: $cflags
Libs: -L\${prefix}/lib $libs
PC
}

# Compiles each source file named on standard input (paths relative to
# FOLDER) into OBJECTS, in parallel: compile_each FOLDER OBJECTS COMMAND...
# (the object's name is the path with / as _).
compile_each() {
  local folder="$1" objects="$2"
  shift 2
  (cd "$folder" && xargs -P"$jobs" -I{} sh -c \
    'out="$1"; shift; file="$1"; shift; "$@" -c "$file" -o "$out/$(echo "${file#./}" | tr / _).o"' _ "$objects" {} "$@")
}

# SDL2 compiled file by file, as its own configure step would take minutes
# under emcc: its Emscripten configuration header (SDL_config.h picks it) and
# the Emscripten back-ends of each subsystem, dummies where the web has none.
build_sdl2() {
  [ -f "$cache/prefix/lib/pkgconfig/sdl2.pc" ] && return 0
  local src
  src="$(fetch_source libsdl2 'libsdl2-2.*')"
  echo "Building SDL2 for the web"
  local objects="$cache/build/sdl2"
  rm -rf "$objects" && mkdir -p "$objects"
  local folders=(. atomic audio cpuinfo dynapi events file haptic joystick power render sensor stdlib thread
                 timer video locale misc libm audio/disk audio/dummy audio/emscripten filesystem/emscripten
                 haptic/dummy joystick/emscripten joystick/virtual loadso/dlopen locale/emscripten
                 misc/emscripten power/emscripten render/opengles2 render/software sensor/dummy
                 thread/generic timer/unix video/dummy video/emscripten video/yuv2rgb main/dummy)
  (cd "$src/src" && for folder in "${folders[@]}"; do compgen -G "$folder/*.c" || true; done) |
    compile_each "$src/src" "$objects" emcc -O2 -w -I../include
  mkdir -p "$cache/prefix/include/SDL2"
  cp "$src"/include/*.h "$cache/prefix/include/SDL2/"
  local version
  version="$(basename "$src")"; version="${version#libsdl2-}"; version="${version%%+*}"
  pack_library sdl2 SDL2 "$objects" "$version" "Simple DirectMedia Layer (for the web)" \
    '-I${prefix}/include/SDL2' -lSDL2
}

# zlib, which the recordings pack their blocks with: its C files and two
# headers.
build_zlib() {
  [ -f "$cache/prefix/lib/pkgconfig/zlib.pc" ] && return 0
  local src
  src="$(fetch_source zlib 'zlib-1.*')"
  echo "Building zlib for the web"
  local objects="$cache/build/zlib"
  rm -rf "$objects" && mkdir -p "$objects"
  (cd "$src" && ls ./*.c) | compile_each "$src" "$objects" emcc -O2 -w
  mkdir -p "$cache/prefix/include"
  cp "$src/zlib.h" "$src/zconf.h" "$cache/prefix/include/"
  local version
  version="$(basename "$src")"; version="${version#zlib-}"; version="${version%%.dfsg*}"
  pack_library zlib z "$objects" "$version" "zlib compression library (for the web)" '-I${prefix}/include' -lz
}

# libopenmpt's core alone: no codecs (the modules are plain tracker files),
# with C++ exceptions, which the library uses to report bad input.
build_openmpt() {
  [ -f "$cache/prefix/lib/pkgconfig/libopenmpt.pc" ] && return 0
  local src
  src="$(fetch_source libopenmpt 'libopenmpt-0.*')"
  echo "Building libopenmpt for the web"
  local objects="$cache/build/openmpt"
  mkdir -p "$objects"
  local sources=()
  mapfile -t sources < <(cd "$src" && sed -n 's/^MPT_FILES_\(COMMON\|SOUNDBASE\|SOUNDLIB\|SOUNDDSP\) += \(.*\.cpp\)$/\2/p' Makefile.am)
  sources+=(libopenmpt/libopenmpt_c.cpp libopenmpt/libopenmpt_cxx.cpp libopenmpt/libopenmpt_ext_impl.cpp libopenmpt/libopenmpt_impl.cpp)
  printf '%s\n' "${sources[@]}" | compile_each "$src" "$objects" \
    em++ -std=c++17 -O2 -w -fexceptions -DLIBOPENMPT_BUILD -DNDEBUG -I. -Isrc -Icommon -Ibuild/svn_version
  mkdir -p "$cache/prefix/include/libopenmpt"
  cp "$src"/libopenmpt/libopenmpt*.h "$src"/libopenmpt/libopenmpt*.hpp "$cache/prefix/include/libopenmpt/"
  local version
  version="$(basename "$src")"; version="${version#libopenmpt-}"
  pack_library libopenmpt openmpt "$objects" "$version" "Tracker module player (core, for the web)" \
    '-I${prefix}/include' '-lopenmpt -fexceptions'
}

build_game() {
  echo "Building the page"
  local build="$here/build/web-cmake"
  # The libraries' paths are kept in the build's cache: another cache folder
  # needs a fresh build folder.
  if [ -d "$build" ] && [ "$(cat "$build/skyvox-web-cache" 2>/dev/null)" != "$cache" ]; then rm -rf "$build"; fi
  mkdir -p "$build"
  echo "$cache" >"$build/skyvox-web-cache"
  PKG_CONFIG_LIBDIR="$cache/prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
    cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_ROOT_PATH="$cache/prefix" -DCMAKE_CXX_FLAGS=-fexceptions -DSKYVOX_TESTS=OFF -DSKYVOX_BENCH=OFF -DSKYVOX_WEB_OUTPUT="$out" >/dev/null
  cmake --build "$build" -j"$jobs" --target web
}

# The browser tests' driver (playwright-core, no browser of its own), from
# the lock file, into the cache.
install_test_driver() {
  local lock="$here/tests/browser/package-lock.json" node="$cache/node"
  if [ -d "$node/node_modules/playwright-core" ] && cmp -s "$lock" "$node/package-lock.json"; then return 0; fi
  mkdir -p "$node"
  cp "$here/tests/browser/package.json" "$lock" "$node/"
  (cd "$node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
}

install_packages
[ "$with_driver" = no ] || install_test_driver
build_sdl2
build_zlib
build_openmpt
build_game
