#!/usr/bin/env bash
# Builds mksfx and the stubs (the release preset, in build/ or $KIV_BUILD),
# makes a self-extracting file of a few real files with mksfx, lists and
# tests it, and runs it in a directory of its own. Everything it makes is
# left in out/demo (or $KIV_DEMO_DIR), named at the end; a second run starts
# that directory afresh.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$kiv_root"

ensure_packages "${KIV_BUILD_PACKAGES[@]}"
build=${KIV_BUILD:-build}
configure_preset release "$build" >/dev/null
ninja -C "$build" mksfx

demo=${KIV_DEMO_DIR:-$kiv_root/out/demo}
# Only a directory this script made is removed: it holds the marker file.
if [ -e "$demo" ]; then
    [ -f "$demo/.kivsfx-demo" ] || { echo "$demo exists and is not a demo's output: not touching it" >&2; exit 1; }
    rm -rf "$demo"
fi
mkdir -p "$demo/files" "$demo/extracted"
: >"$demo/.kivsfx-demo"
demo=$(cd "$demo" && pwd)

src=$demo/files
printf 'Welcome to the kivsfx demo.\r\nThe files follow after this notice.\r\n' >"$src/notice"
printf 'Hello from a self-extracting file.\n' >"$src/hello.txt"
touch -d '2024-02-29 12:34:56' "$src/hello.txt"
seq 1 3000 >"$src/numbers.txt"
# Real files of every machine of this kind: a licence text and a binary.
cp /usr/share/common-licenses/GPL-3 "$src/GPL-3"
cp /bin/ls "$src/ls"

sfx=$demo/DEMO.SFX
"$build/mksfx" --notice "$src/notice" -o "$sfx" \
    "$src/hello.txt" "$src/numbers.txt" "$src/GPL-3" "$src/ls"
"$build/mksfx" list "$sfx"
"$build/mksfx" test "$sfx"

echo "--- running it in $demo/extracted, answering Y to the notice"
rc=0
(cd "$demo/extracted" && printf 'y' | "$sfx") || rc=$?
echo "--- exit code $rc"
[ "$rc" -eq 0 ]
ls -l --time-style=long-iso "$demo/extracted"
for f in hello.txt numbers.txt GPL-3 ls; do cmp "$src/$f" "$demo/extracted/$f"; done
echo "--- every file extracted intact"
echo "The demo's output is in $demo:"
echo "  files/      the files put in"
echo "  DEMO.SFX    the self-extracting file (run it in an empty directory)"
echo "  extracted/  what DEMO.SFX extracted"
