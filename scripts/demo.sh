#!/usr/bin/env bash
# Builds the Linux stub (in build/, or $KIV_BUILD), makes a self-extracting file of a few demo files and
# runs it in a fresh temporary directory.
#
# The archive is written right here, member by member: stored members
# (method "-kv0-") need nothing but their header, their bytes and a CRC-16.
# A self-extracting file is the stub with its 13-byte name field (right after
# the first "Rename to " in it) set to the file's name, followed by the
# archive and a closing zero byte.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$kiv_root"

ensure_packages
build=${KIV_BUILD:-build}
configure_build "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" sfxstub

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Byte helpers: one byte as an octal printf escape, little-endian words.
# shellcheck disable=SC2059  # the format is the escape itself
byte() { printf "\\$(printf %03o $(($1 & 255)))"; }
le16() { byte "$1"; byte $(($1 >> 8)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }

# CRC-16/ARC (reflected 0xA001, initial 0) of a file.
crc16() {
    local crc=0 b _
    for b in $(od -An -v -tu1 "$1"); do
        crc=$((crc ^ b))
        for _ in 1 2 3 4 5 6 7 8; do
            if ((crc & 1)); then crc=$(((crc >> 1) ^ 0xA001)); else crc=$((crc >> 1)); fi
        done
    done
    echo "$crc"
}

# member NAME FILE: a stored member, dated with the file's local mtime.
member() {
    local name=$1 file=$2 size y mo d h mi s sum=0 b
    size=$(stat -c %s "$file")
    read -r y mo d h mi s < <(date -r "$file" '+%Y %m %d %H %M %S')
    local time=$(((10#$h << 11) | (10#$mi << 5) | (10#$s / 2)))
    local date=$((((y - 1980) << 9) | (10#$mo << 5) | 10#$d))
    {
        printf '%s' "-kv0-"; le32 "$size"; le32 "$size"; le16 "$time"; le16 "$date"
        printf '\x20\x00'; byte "${#name}"; printf '%s' "$name"; le16 "$(crc16 "$file")"
    } >"$work/body"
    for b in $(od -An -v -tu1 "$work/body"); do sum=$(((sum + b) & 255)); done
    byte "$(stat -c %s "$work/body")"; byte "$sum"
    cat "$work/body" "$file"
}

mkdir "$work/src"
printf 'Welcome to the kivsfx demo.\r\nThe files follow after this notice.\r\n' >"$work/src/notice"
printf 'Hello from a self-extracting file.\n' >"$work/src/hello.txt"
seq 1 3000 >"$work/src/numbers.txt"
touch -d '2024-02-29 12:34:56' "$work/src/hello.txt"

sfx="$work/DEMO.SFX"
cp "$build/sfxstub" "$sfx"
field=$(($(grep -obUaF 'Rename to ' "$sfx" | head -1 | cut -d: -f1) + 10))
printf 'DEMO.SFX\0' | dd of="$sfx" bs=1 seek="$field" conv=notrunc status=none
{
    member '!' "$work/src/notice"
    member hello.txt "$work/src/hello.txt"
    member numbers.txt "$work/src/numbers.txt"
    printf '\0'
} >>"$sfx"
chmod +x "$sfx"
echo "made $sfx: $(stat -c %s "$sfx") bytes (stub $(stat -c %s "$build/sfxstub"))"

mkdir "$work/out"
echo "--- running it in $work/out, answering Y to the notice"
rc=0
(cd "$work/out" && printf 'y' | "$sfx") || rc=$?
echo "--- exit code $rc"
[ "$rc" -eq 0 ]
ls -l --time-style=long-iso "$work/out"
cmp "$work/src/hello.txt" "$work/out/hello.txt"
cmp "$work/src/numbers.txt" "$work/out/numbers.txt"
echo "--- extracted files match their sources"
