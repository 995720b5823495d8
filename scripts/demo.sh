#!/usr/bin/env bash
# Builds mksfx and the Linux stub (in build/, or $KIV_BUILD), makes a
# self-extracting file of a few real files with mksfx, lists and tests it,
# and runs it in a fresh temporary directory.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$kiv_root"

ensure_packages
build=${KIV_BUILD:-build}
configure_build "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" mksfx

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
printf 'Welcome to the kivsfx demo.\r\nThe files follow after this notice.\r\n' >"$work/src/notice"
printf 'Hello from a self-extracting file.\n' >"$work/src/hello.txt"
touch -d '2024-02-29 12:34:56' "$work/src/hello.txt"
seq 1 3000 >"$work/src/numbers.txt"
# Real files of every machine of this kind: a licence text and a binary.
cp /usr/share/common-licenses/GPL-3 "$work/src/GPL-3"
cp /bin/ls "$work/src/ls"

sfx="$work/DEMO.SFX"
"$build/mksfx" --notice "$work/src/notice" -o "$sfx" \
    "$work/src/hello.txt" "$work/src/numbers.txt" "$work/src/GPL-3" "$work/src/ls"
"$build/mksfx" list "$sfx"
"$build/mksfx" test "$sfx"

mkdir "$work/out"
echo "--- running it in $work/out, answering Y to the notice"
rc=0
(cd "$work/out" && printf 'y' | "$sfx") || rc=$?
echo "--- exit code $rc"
[ "$rc" -eq 0 ]
ls -l --time-style=long-iso "$work/out"
for f in hello.txt numbers.txt GPL-3 ls; do cmp "$work/src/$f" "$work/out/$f"; done
echo "--- every file extracted intact"
