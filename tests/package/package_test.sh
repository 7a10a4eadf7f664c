#!/usr/bin/env bash
# The Debian package, end to end: built by cpack from the build tree, checked
# by lintian, desktop-file-validate and appstreamcli, unpacked into a scratch
# root, and played headless by players whose homes hold nothing yet.
# usage: package_test.sh BUILD_FOLDER
set -euo pipefail
build="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >/dev/null
deb=$(ls "$scratch"/out/skyvox_*_amd64.deb)

# The dependencies are computed from the programs' libraries.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2-2.0-0 libopenmpt0 libc6 libx11-6 libxext6; do
    [[ ", $depends," == *", $library"[,\ ]* ]] || fail "Depends lacks $library: $depends"
done
lintian_out=$(lintian "$deb" 2>/dev/null || true)
grep -q '^E:' <<<"$lintian_out" && fail "lintian errors: $lintian_out"

root="$scratch/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop entry"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.xml >/dev/null || fail "metainfo"
man -l "$root/usr/share/man/man6/skyvox.6.gz" 2>&1 | grep -q -- "--no-intro" || fail "manual page"
for size in 16 32 48 256; do
    [[ "$(file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/skyvox.png")" == *"$size x $size"* ]] ||
        fail "icon $size"
done
chmod -R a-w "$root"
installed=$(cd "$root" && find . -type f -o -type l | sort | xargs sha256sum)

# A player of their own: not root, so that an unreadable file is unreadable.
as_player=()
if [ "$(id -u)" -eq 0 ]; then as_player=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
new_home() {
    mkdir -p "$scratch/$1"
    [ ${#as_player[@]} -eq 0 ] || chown 65534:65534 "$scratch/$1"
    echo "$scratch/$1"
}
# Plays one short run: the intro's first card, a key into the game, Escape.
play() {
    local home="$1"
    shift
    printf '2 snap card\n40 key ENTER\n50 key ESC\n' >"$scratch/script"
    env -i PATH=/usr/bin:/bin HOME="$home" SKYVOX_VIDEO=headless SKYVOX_INPUT="$scratch/script" \
        SKYVOX_TRANSCRIPT="$home/transcript" "${as_player[@]}" "$root/usr/games/skyvox" "$@" \
        >"$scratch/out.txt" 2>"$scratch/err.txt"
}
check_run() {
    local what="$1" home="$2"
    local text
    text=$(cat "$home/transcript" 2>/dev/null || true)
    rm -f "$home/transcript"
    [[ "$text" == *"Q U I L L M E R E"* ]] || fail "$what: no intro: $text $(cat "$scratch/err.txt")"
    [[ "$text" == *"ALT:"* ]] || fail "$what: no game"
    [[ "$text" == *"Thanks for playing"* ]] || fail "$what: no farewell"
}

first=$(new_home first)
folder="$first/.local/share/skyvox"
# Asking about the program makes no folder.
version=$(env -i PATH=/usr/bin:/bin HOME="$first" "${as_player[@]}" "$root/usr/games/skyvox" --version)
[[ "$version" == "skyvox "* ]] || fail "--version: $version"
[ ! -e "$folder" ] || fail "--version made the player's folder"
play "$first" || fail "first start: status $?"
check_run "first start" "$first"
share="$root/usr/share/games/skyvox"
for name in MSE.CFG SB16.MSE PAS.MSE; do
    [ -f "$folder/$name" ] && [ ! -L "$folder/$name" ] || fail "$name is not a copy"
    cmp -s "$folder/$name" "$share/$name" || fail "$name differs from the share"
done
for name in Test.avi vx.gdm; do
    [ "$(readlink "$folder/$name")" = "$share/$name" ] || fail "$name is not linked to the share"
done

# A second start keeps what the player changed.
printf 'changed' >"$folder/MSE.CFG"
play "$first" || fail "second start: status $?"
[ "$(cat "$folder/MSE.CFG")" = changed ] || fail "the player's MSE.CFG was replaced"

# A damaged folder: missing and unreadable files come back from the share,
# nothing of the player's is deleted.
cp "$share/MSE.CFG" "$folder/MSE.CFG"
printf 'mine' >"$folder/notes.txt"
rm "$folder/SB16.MSE" "$folder/vx.gdm"
printf 'broken' >"$folder/PAS.MSE"
chmod 000 "$folder/PAS.MSE"
ln -sfn "$scratch/gone/Test.avi" "$folder/Test.avi"
play "$first" || fail "damaged start: status $?"
check_run "damaged start" "$first"
cmp -s "$folder/SB16.MSE" "$share/SB16.MSE" || fail "a missing copy was not restored"
cmp -s "$folder/PAS.MSE" "$share/PAS.MSE" || fail "an unreadable copy was not restored"
[ "$(cat "$folder/PAS.MSE.damaged" 2>/dev/null || true)" = broken ] || fail "the unreadable file was not kept aside"
for name in Test.avi vx.gdm; do
    [ "$(readlink "$folder/$name")" = "$share/$name" ] || fail "$name was not linked again"
done
[ "$(cat "$folder/notes.txt")" = mine ] || fail "the player's own file was touched"

# Another player gets a folder of their own.
second=$(new_home second)
play "$second" || fail "second player: status $?"
check_run "second player" "$second"
[ -f "$second/.local/share/skyvox/MSE.CFG" ] || fail "no folder for the second player"

[ "$(cd "$root" && find . -type f -o -type l | sort | xargs sha256sum)" = "$installed" ] ||
    fail "the installed files changed"
[ "$failures" -eq 0 ] && echo "package: all checks passed"
exit $((failures > 0))
