#!/bin/bash
# Extraction benchmark: the Linux stub beside unzip and libdeflate, on
# the 40 MB mix (bench/mix.sh).
#
#   bench/extract.sh [BUILD_DIR]      (default: build)
#
# Makes from the mix: an `mksfx -m 6` self-extracting file, a `zip -9`
# archive of the same files (extracted by Debian's unzip), and a `gzip -9`
# file of the mix's files end to end. Each is first extracted once, untimed,
# to check that it gives the mix's bytes and to read its peak resident set
# (/usr/bin/time's %M). Then all are timed side by side, RUNS rounds (7 by
# default) of one run of each in turn, and the medians are printed with
# their ratios to the stub:
#
#   sfxstub             the self-extracting file run into an empty directory
#   unzip               unzip -qo of the zip archive into an empty directory
#   libdeflate-gunzip   libdeflate-gunzip -c of the gzip file to /dev/null
#   mksfx test          the stub's core decoding the same file in memory
#
# Whole processes, start-up included; standard output to /dev/null. The
# machines are shared and noisy: compare the ratios, not the times. The
# peers are installed with apt-get when they are missing (as root or
# through sudo).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-7}
stub=$build/sfxstub
mksfx=$build/mksfx
if [ ! -x "$stub" ] || [ ! -x "$mksfx" ]; then
    echo "extract.sh: build $build first" >&2
    exit 1
fi

need=()
command -v unzip >/dev/null || need+=(unzip)
command -v zip >/dev/null || need+=(zip)
command -v gzip >/dev/null || need+=(gzip)
command -v libdeflate-gunzip >/dev/null || need+=(libdeflate-tools)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "installing: ${need[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
# shellcheck source=bench/mix.sh
. "$root/bench/mix.sh"
make_mix "$work/mix"
names="cxx.tar linux.tar cmake gdb libstdc++.so sqlite3.h GPL-3"
total=0
for f in $MIX_FILES; do total=$((total + $(stat -c %s "$f"))); done

# shellcheck disable=SC2086
"$mksfx" -q -m 6 -o "$work/mix.sfx" $MIX_FILES
# shellcheck disable=SC2086
(cd "$work/mix" && zip -q -9 "$work/mix.zip" $names)
# shellcheck disable=SC2086
cat $MIX_FILES > "$work/mix.cat"
gzip -9 -c "$work/mix.cat" > "$work/mix.gz"

out=$work/out
tools=(sfxstub unzip libdeflate-gunzip "mksfx test")
# run_tool INDEX: one run of that tool, from an empty output directory.
run_tool() {
    rm -rf "$out"
    mkdir "$out"
    case $1 in
        0) (cd "$out" && "$work/mix.sfx" >/dev/null) ;;
        1) (cd "$out" && unzip -qo "$work/mix.zip" >/dev/null) ;;
        2) libdeflate-gunzip -c "$work/mix.gz" >/dev/null ;;
        3) "$mksfx" test -q "$work/mix.sfx" ;;
    esac
}

# The check run: each tool must extract the mix's bytes.
same_files() {
    for n in $names; do cmp -s "$work/mix/$n" "$out/$n" || return 1; done
}
for i in 0 1; do
    run_tool "$i"
    same_files || { echo "extract.sh: ${tools[i]} extracted other bytes" >&2; exit 1; }
done
libdeflate-gunzip -c "$work/mix.gz" | cmp -s - "$work/mix.cat" ||
    { echo "extract.sh: libdeflate-gunzip gave other bytes" >&2; exit 1; }
"$mksfx" test -q "$work/mix.sfx"

# Peak resident set of each tool's own process.
peak() {
    rm -rf "$out"
    mkdir "$out"
    (cd "$out" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
}
rss=("$(peak "$work/mix.sfx")" "$(peak unzip -qo "$work/mix.zip")" "$(peak libdeflate-gunzip -c "$work/mix.gz")"
     "$(peak "$mksfx" test -q "$work/mix.sfx")")

now() { date +%s%N; }
declare -a times
for ((r = 0; r < runs; r++)); do
    for i in 0 1 2 3; do
        start=$(now)
        run_tool "$i"
        times[i]="${times[i]:-} $(($(now) - start))"
    done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
med=()
for i in 0 1 2 3; do med[i]=$(echo "${times[i]}" | median); done

echo "Extraction of the mix: $total bytes in 7 files; medians of $runs runs, side by side"
echo
echo "| Tool | Time (s) | Time vs the stub | Peak RSS (KB) |"
echo "|---|---|---|---|"
for i in 0 1 2 3; do
    awk -v name="${tools[i]}" -v t="${med[i]}" -v s="${med[0]}" -v m="${rss[i]}" \
        'BEGIN { printf "| %s | %.3f | %.2f | %s |\n", name, t / 1e9, t / s, m }'
done
echo
awk -v s="${med[0]}" -v u="${med[1]}" -v g="${med[2]}" 'BEGIN {
    printf "stub / unzip             %.2f  (goal: at most 0.5)\n", s / u
    printf "stub / libdeflate-gunzip %.2f  (goal: at most 1.2)\n", s / g
}'
