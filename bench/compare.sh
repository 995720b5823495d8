#!/bin/bash
# Compression benchmark: mksfx at each method and with --best and --fast
# beside gzip, libdeflate-gzip, zip and 7-Zip, on two corpora of files that
# every Debian 12 machine of this kind has:
#
#   small files  12 files (text, C and C++ headers, Perl source, binaries),
#                each compressed on its own by every tool, one process per
#                file;
#   the mix      the 40 MB mix of bench/mix.sh (two tars of headers, two
#                large executables, a shared library, a header, a licence):
#                gzip and libdeflate-gzip compress each file on their own,
#                7-Zip makes one zip of all seven, mksfx one self-extracting
#                file of all seven.
#
# Sizes are those of the compressed data alone (gzip, libdeflate-gzip: the
# file less its 18 header and trailer bytes; zip and 7-Zip: the members'
# compressed sizes; mksfx: the members' packed sizes as `mksfx list` shows
# them), so no container overhead is counted. Times are those of the whole
# commands, process start-up included: wall-clock seconds, and CPU seconds
# (user and system, of all threads; /usr/bin/time). Everything is measured
# in the same run and printed as ratios:
#
#   - every tool to gzip -9: the small files; the mix on all cores, and on
#     one core (taskset, CPU $ONE_CPU, 0 by default), where gzip -6,
#     libdeflate-gzip -6, mksfx -m 6 and mksfx --fast run in turn, one
#     round of each after the other, ROUNDS times (5 by default), and their
#     medians are kept;
#   - mksfx's levels (--fast, -m 6, --best) to each peer (gzip -6 and -9,
#     libdeflate-gzip -6, -9 and -12, 7-Zip's Deflate64 at -mx=9): size,
#     CPU on one core, wall-clock on all cores;
#   - mksfx's threads: each level with -j 1 against the default on all
#     cores, wall-clock and CPU, and the speed-up;
#   - the goals of --fast, from the one-core medians: its CPU to
#     libdeflate-gzip -6's, its size to gzip -6's; and of --best: its size
#     to gzip -9's, of the compressed data and of the whole files (gzip's
#     headers, mksfx's stub), and its one-core CPU to 7-Zip's.
#
# With --threads, rounds of mksfx -m 6 over the mix on one core and on the
# cores of $THREAD_CPUS (1-7 by default), and of pigz -6 on those cores,
# one of each in turn, and their medians: the speed-up of -m 6 (its wall on
# one core over its wall on the cores) and its wall beside pigz's (needs
# pigz).
#
# With --fast, only the one-core rounds of the mix and the goals. With
# --worst, a last part times mksfx -m 6 and --best on 64 MB inputs that
# make match searches long (random two-letter text, random bytes, a run of
# one byte, a 1,000-byte period), as ratios of --best to -m 6.
#
#   bench/compare.sh [--fast | --threads | --worst] [MKSFX]   (default: build/mksfx)
#
# Needs gzip, libdeflate-gzip (Debian's libdeflate-tools), zip, unzip, 7z,
# taskset, bc and /usr/bin/time. The machines are shared and noisy: compare
# the ratios, not the times.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
worst=0 fast=0 threads=0
case ${1:-} in
    --worst) worst=1; shift ;;
    --fast) fast=1; shift ;;
    --threads) threads=1; shift ;;
esac
MKSFX=$(realpath "${1:-$root/build/mksfx}")
ONE_CPU=${ONE_CPU:-0}
THREAD_CPUS=${THREAD_CPUS:-1-7}
ROUNDS=${ROUNDS:-5}
export MKSFX
[ -x "$MKSFX" ] || { echo "compare.sh: $MKSFX not found (build it first)" >&2; exit 1; }

for tool in gzip zip unzip 7z taskset bc; do
    command -v $tool >/dev/null || { echo "compare.sh: $tool is needed" >&2; exit 1; }
done
command -v libdeflate-gzip >/dev/null ||
    { echo "compare.sh: libdeflate-gzip is needed (Debian's libdeflate-tools package)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "compare.sh: /usr/bin/time is needed (Debian's time package)" >&2; exit 1; }

# In memory where there is a /dev/shm: mksfx syncs its output to the disk
# before it renames it into place, and the peers do not; a disk's flush
# times are no part of the compressors' speed, and the noisiest part of a
# shared machine's.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# ---------------------------------------------------------------------------
# The compressors, each writing its outputs into $OUT (one per input when
# the files go on their own), and the sizes read from those outputs.

gzip_each() {  # gzip_each LEVEL FILE...
    local level=$1 i=0 f
    shift
    for f; do gzip "$level" -n -c "$f" > "$OUT/$i.gz"; i=$((i + 1)); done
}
libdeflate_each() {  # libdeflate_each LEVEL FILE...
    local level=$1 i=0 f
    shift
    for f; do libdeflate-gzip "$level" -c "$f" > "$OUT/$i.gz"; i=$((i + 1)); done
}
zip_each() {  # zip_each FILE...
    local i=0 f
    for f; do zip -q -9 -j "$OUT/$i.zip" "$f"; i=$((i + 1)); done
}
sevenzip_each() {  # sevenzip_each OPTIONS -- FILE...
    local opts=() i=0 f
    while [ "$1" != -- ]; do opts+=("$1"); shift; done
    shift
    for f; do 7z a -bd -bso0 -tzip "${opts[@]}" "$OUT/$i.zip" "$f" >/dev/null; i=$((i + 1)); done
}
sevenzip_all() {  # sevenzip_all OPTIONS -- FILE...: one zip of all
    local opts=()
    while [ "$1" != -- ]; do opts+=("$1"); shift; done
    shift
    7z a -bd -bso0 -tzip "${opts[@]}" "$OUT/all.zip" "$@" >/dev/null
}
mksfx_each() {  # mksfx_each OPTIONS -- FILE...
    local opts=() i=0 f
    while [ "$1" != -- ]; do opts+=("$1"); shift; done
    shift
    for f; do "$MKSFX" -q "${opts[@]}" -o "$OUT/F$i.SFX" "$f"; i=$((i + 1)); done
}
mksfx_all() {  # mksfx_all OPTIONS -- FILE...: one self-extracting file of all
    local opts=()
    while [ "$1" != -- ]; do opts+=("$1"); shift; done
    shift
    "$MKSFX" -q "${opts[@]}" -o "$OUT/ALL.SFX" "$@"
}
pigz_each() {  # pigz_each THREADS FILE...
    local threads=$1 i=0 f
    shift
    for f; do pigz -6 -n -p "$threads" -c "$f" > "$OUT/$i.gz"; i=$((i + 1)); done
}
export -f pigz_each gzip_each libdeflate_each zip_each sevenzip_each sevenzip_all mksfx_each mksfx_all

# The bytes of compressed data in $OUT.
size_of_outputs() {
    local s=0 f
    for f in "$OUT"/*; do
        case $f in
            *.gz) s=$((s + $(stat -c %s "$f") - 18)) ;;
            # unzip -v ends with a line of totals: length, then packed size.
            *.zip) s=$((s + $(unzip -v "$f" | tail -1 | awk '{ print $2 }'))) ;;
            # mksfx list ends with "N members ORIGINAL PACKED RATIO".
            *.SFX) s=$((s + $("$MKSFX" list "$f" | tail -1 | awk '{ print $4 }'))) ;;
        esac
    done
    echo "$s"
}

# measure [--one-core | --cores] FUNCTION ARGS...: runs it once into a
# fresh $OUT (on CPU $ONE_CPU alone with --one-core, on $THREAD_CPUS with
# --cores) and prints "BYTES WALL CPU"; the bytes of the whole output
# files, containers and stub included, go into $work/whole.
measure() {
    local pin=()
    if [ "$1" = --one-core ]; then
        pin=(taskset -c "$ONE_CPU")
        shift
    elif [ "$1" = --cores ]; then
        pin=(taskset -c "$THREAD_CPUS")
        shift
    fi
    OUT=$work/out
    rm -rf "$OUT"
    mkdir "$OUT"
    export OUT
    /usr/bin/time -f '%e %U %S' -o "$work/time" "${pin[@]}" bash -c '"$@"' _ "$@"
    local wall user sys
    read -r wall user sys < "$work/time"
    cat "$OUT"/* | wc -c > "$work/whole"
    echo "$(size_of_outputs) $wall $(echo "$user + $sys" | bc)"
}

# median "BYTES WALL CPU"...: the bytes, the median wall and the median CPU.
median() {
    local bytes wall cpu
    bytes=${1%% *}
    wall=$(printf '%s\n' "$@" | awk '{ print $2 }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    cpu=$(printf '%s\n' "$@" | awk '{ print $3 }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "$bytes $wall $cpu"
}

ref_size=0 ref_wall=0 ref_cpu=0
header() {
    printf '%-44s %10s %7s %8s %6s %8s %6s\n' tool bytes size wall time cpu time
}
# row NAME "BYTES WALL CPU": the figures and their ratios to the reference.
row() {
    local size wall cpu
    read -r size wall cpu <<< "$2"
    printf '%-44s %10d %7.4f %8.2f %6.2f %8.2f %6.2f\n' "$1" "$size" "$(echo "$size / $ref_size" | bc -l)" \
        "$wall" "$(echo "$wall / $ref_wall" | bc -l)" "$cpu" "$(echo "$cpu / $ref_cpu" | bc -l)"
}
reference() {  # reference "BYTES WALL CPU"
    read -r ref_size ref_wall ref_cpu <<< "$1"
}

# ---------------------------------------------------------------------------
# Small files.

CORPUS="
/usr/share/common-licenses/GPL-3
/usr/share/common-licenses/LGPL-2.1
/usr/share/common-licenses/Apache-2.0
/usr/include/stdlib.h
/usr/include/unistd.h
/usr/include/elf.h
/usr/include/c++/12/bits/stl_algo.h
/usr/include/c++/12/bits/basic_string.h
/usr/share/perl/5.36.0/perl5db.pl
/usr/share/perl/5.36.0/CPAN.pm
/usr/bin/bash
/usr/bin/dpkg
"
files=()
total=0
for f in $CORPUS; do
    if [ -f "$f" ]; then
        files+=("$f")
        total=$((total + $(stat -c %s "$f")))
    else
        echo "compare.sh: skipping missing $f" >&2
    fi
done

# table_each FILE...: the rows of the small files, each compressed on its
# own by every tool.
table_each() {
    header
    reference "$(measure gzip_each -9 "$@")"
    row "gzip -9" "$ref_size $ref_wall $ref_cpu"
    row "gzip -6" "$(measure gzip_each -6 "$@")"
    for level in 6 9 12; do row "libdeflate-gzip -$level" "$(measure libdeflate_each -$level "$@")"; done
    row "zip -9" "$(measure zip_each "$@")"
    row "7z a -tzip -mx=9" "$(measure sevenzip_each -mx=9 -- "$@")"
    row "7z a -tzip -mm=Deflate64 -mx=9" "$(measure sevenzip_each -mm=Deflate64 -mx=9 -- "$@")"
    for m in 4 5 6; do row "mksfx -m $m" "$(measure mksfx_each -m $m -- "$@")"; done
    row "mksfx --fast" "$(measure mksfx_each --fast -- "$@")"
    row "mksfx --best" "$(measure mksfx_each --best -- "$@")"
}

# The tools of the mix by name: the peers, then mksfx's levels. gzip and
# libdeflate-gzip compress each file on their own, 7-Zip makes one zip of
# all, mksfx one self-extracting file of all.
PEERS=("gzip -6" "gzip -9" "libdeflate-gzip -6" "libdeflate-gzip -9" "libdeflate-gzip -12" "7z Deflate64 -mx=9")
LEVELS=("mksfx --fast" "mksfx -m 6" "mksfx --best")

# run_mix [--one-core] NAME [OPTION...] -- FILE...: measures the tool NAME
# (with mksfx, its options after the name) once over the files.
run_mix() {
    local pin=() name opts=()
    if [ "$1" = --one-core ]; then pin=(--one-core); shift; fi
    name=$1
    shift
    while [ "$1" != -- ]; do opts+=("$1"); shift; done
    shift
    case $name in
        "gzip -"*) measure "${pin[@]}" gzip_each "${name#gzip }" "$@" ;;
        "libdeflate-gzip -"*) measure "${pin[@]}" libdeflate_each "${name#libdeflate-gzip }" "$@" ;;
        "7z Deflate64 -mx=9") measure "${pin[@]}" sevenzip_all -mm=Deflate64 -mx=9 -- "$@" ;;
        "mksfx "*)
            read -r -a level <<< "${name#mksfx }"
            measure "${pin[@]}" mksfx_all "${level[@]}" "${opts[@]}" -- "$@" ;;
    esac
}

# The figures of the mix, "BYTES WALL CPU" by tool name: on all cores (ALL),
# on one core (ONE), and mksfx's levels with -j 1 on all cores (J1); and
# the bytes of the whole output files on all cores (WHOLE).
declare -A ALL ONE J1 WHOLE
# The tools that run ROUNDS times in turn on one core, their medians kept:
# the goals of --fast are ratios of these.
ROUND_TOOLS=("gzip -6" "libdeflate-gzip -6" "mksfx -m 6" "mksfx --fast")

one_core_rounds() {  # one_core_rounds FILE...: sets ONE of ROUND_TOOLS
    local -A got=()
    local name
    for _ in $(seq "$ROUNDS"); do
        for name in "${ROUND_TOOLS[@]}"; do got[$name]+="$(run_mix --one-core "$name" -- "$@")|"; done
    done
    for name in "${ROUND_TOOLS[@]}"; do
        IFS='|' read -r -a runs <<< "${got[$name]%|}"
        ONE[$name]=$(median "${runs[@]}")
    done
}

# The goals of --fast, from the one-core medians.
goals() {
    local fast_size fast_cpu gzip_size libdeflate_cpu
    read -r fast_size _ fast_cpu <<< "${ONE[mksfx --fast]}"
    read -r gzip_size _ _ <<< "${ONE[gzip -6]}"
    read -r _ _ libdeflate_cpu <<< "${ONE[libdeflate-gzip -6]}"
    printf "mksfx --fast, one core: CPU %.2f of libdeflate-gzip -6's, size %.4f of gzip -6's (goals: 1 or less)\n" \
        "$(echo "$fast_cpu / $libdeflate_cpu" | bc -l)" "$(echo "$fast_size / $gzip_size" | bc -l)"
}

# The goals of --best: its size to gzip -9's (the compressed data, and the
# whole files: gzip's with their headers, mksfx's with its stub) and its
# one-core CPU to 7-Zip's Deflate64 at -mx=9.
best_goals() {
    local best_size best_cpu gzip_size sevenzip_cpu
    read -r best_size _ _ <<< "${ALL[mksfx --best]}"
    read -r gzip_size _ _ <<< "${ALL[gzip -9]}"
    read -r _ _ best_cpu <<< "${ONE[mksfx --best]}"
    read -r _ _ sevenzip_cpu <<< "${ONE[7z Deflate64 -mx=9]}"
    printf "mksfx --best: size %.4f of gzip -9's (whole files: %.4f), one-core CPU %.2f of 7z Deflate64 -mx=9's (goals: 0.9300 or less, 1 or less)\n" \
        "$(echo "$best_size / $gzip_size" | bc -l)" "$(echo "${WHOLE[mksfx --best]} / ${WHOLE[gzip -9]}" | bc -l)" \
        "$(echo "$best_cpu / $sevenzip_cpu" | bc -l)"
}

# matrix TITLE FIELD TABLE: mksfx's levels (rows) against each peer
# (columns), the ratio of FIELD (1 bytes, 2 wall, 3 CPU) of the level to
# the peer's, both from TABLE (ALL or ONE).
matrix() {
    local title=$1 field=$2 table=$3 level peer
    local -n figures=$table
    printf '%-16s' "$title"
    for peer in "${PEERS[@]}"; do printf ' %10s' "${peer/libdeflate-gzip/ldg}"; done
    echo
    for level in "${LEVELS[@]}"; do
        printf '%-16s' "$level"
        for peer in "${PEERS[@]}"; do
            local a b
            a=$(echo "${figures[$level]}" | awk -v f="$field" '{ print $f }')
            b=$(echo "${figures[$peer]}" | awk -v f="$field" '{ print $f }')
            printf ' %10.4f' "$(echo "$a / $b" | bc -l)"
        done
        echo
    done
}

# ---------------------------------------------------------------------------
# The mix.

# shellcheck source=bench/mix.sh
. "$root/bench/mix.sh"
make_mix "$work/mix"
read -r -a mix <<< "$MIX_FILES"
mix_total=0
for f in "${mix[@]}"; do mix_total=$((mix_total + $(stat -c %s "$f"))); done

if [ "$threads" = 1 ]; then
    command -v pigz >/dev/null || { echo "compare.sh: pigz is needed for --threads" >&2; exit 1; }
    cores=$(taskset -c "$THREAD_CPUS" nproc)
    echo "the mix: ${#mix[@]} files, $mix_total bytes; $cores cores ($THREAD_CPUS), medians of $ROUNDS rounds"
    reference "$(measure gzip_each -9 "${mix[@]}")"
    o=() n=() p=()
    for _ in $(seq "$ROUNDS"); do
        o+=("$(measure --one-core mksfx_all -m 6 -- "${mix[@]}")")
        n+=("$(measure --cores mksfx_all -m 6 -- "${mix[@]}")")
        p+=("$(measure --cores pigz_each "$cores" "${mix[@]}")")
    done
    one=$(median "${o[@]}") many=$(median "${n[@]}") pigz=$(median "${p[@]}")
    header
    row "mksfx -m 6, one core" "$one"
    row "mksfx -m 6, $cores cores" "$many"
    row "pigz -6 -p $cores, $cores cores" "$pigz"
    read -r _ one_wall _ <<< "$one"
    read -r _ many_wall _ <<< "$many"
    read -r _ pigz_wall _ <<< "$pigz"
    printf "mksfx -m 6 on %d cores: %.2f times its one-core speed (goal: 5 or more), wall %.2f of pigz -6's (goal: 2 or less)\n" \
        "$cores" "$(echo "$one_wall / $many_wall" | bc -l)" "$(echo "$many_wall / $pigz_wall" | bc -l)"
    exit 0
fi

if [ "$fast" = 1 ]; then
    echo "the mix: ${#mix[@]} files, $mix_total bytes; one core, medians of $ROUNDS rounds"
    reference "$(measure gzip_each -9 "${mix[@]}")"
    one_core_rounds "${mix[@]}"
    header
    for name in "${ROUND_TOOLS[@]}"; do row "$name, one core" "${ONE[$name]}"; done
    goals
    exit 0
fi

echo "small files: ${#files[@]} files, $total bytes, each compressed on its own"
table_each "${files[@]}"

echo
echo "the mix: ${#mix[@]} files, $mix_total bytes; gzip and libdeflate-gzip each file on its own, 7-Zip one zip, mksfx one file"
for name in "${PEERS[@]}" "${LEVELS[@]}"; do
    ALL[$name]=$(run_mix "$name" -- "${mix[@]}")
    WHOLE[$name]=$(cat "$work/whole")
done
one_core_rounds "${mix[@]}"
for name in "${PEERS[@]}" "${LEVELS[@]}"; do
    [ -n "${ONE[$name]:-}" ] || ONE[$name]=$(run_mix --one-core "$name" -- "${mix[@]}")
done
for name in "${LEVELS[@]}"; do J1[$name]=$(run_mix "$name" -j 1 -- "${mix[@]}"); done

echo "all cores, ratios to gzip -9:"
reference "${ALL[gzip -9]}"
header
for name in "${PEERS[@]}" "${LEVELS[@]}"; do row "$name" "${ALL[$name]}"; done
echo
echo "one core (taskset -c $ONE_CPU; ${ROUND_TOOLS[*]}: medians of $ROUNDS rounds in turn), ratios to gzip -9 on one core:"
reference "${ONE[gzip -9]}"
header
for name in "${PEERS[@]}" "${LEVELS[@]}"; do row "$name" "${ONE[$name]}"; done
echo
echo "mksfx against each peer (ldg: libdeflate-gzip), the level's figure over the peer's:"
matrix "size" 1 ALL
matrix "CPU, one core" 3 ONE
matrix "wall, all cores" 2 ALL
echo
echo "mksfx's threads: -j 1 against the default (one thread per core, at most 8; $(nproc) cores here), all cores:"
printf '%-16s %9s %9s %9s %9s %9s\n' level "-j 1 wall" "-j N wall" speed-up "-j 1 cpu" "-j N cpu"
for name in "${LEVELS[@]}"; do
    read -r bytes1 w1 c1 <<< "${J1[$name]}"
    read -r bytesn wn cn <<< "${ALL[$name]}"
    [ "$bytes1" = "$bytesn" ] || echo "compare.sh: $name made $bytes1 bytes with -j 1, $bytesn with more threads" >&2
    printf '%-16s %9.2f %9.2f %9.2f %9.2f %9.2f\n' "$name" "$w1" "$wn" "$(echo "$w1 / $wn" | bc -l)" "$c1" "$cn"
done
echo
goals
best_goals

[ "$worst" = 1 ] || exit 0

# ---------------------------------------------------------------------------
# Inputs that make searches long.

size=$((64 << 20))
ab=$(printf 'ab%.0s' $(seq 128))
head -c $size /dev/urandom | tr '\000-\377' "$ab" > "$work/two-letters"
head -c $size /dev/urandom > "$work/random"
head -c $size /dev/zero > "$work/run"
head -c 1000 /dev/urandom > "$work/period"
for _ in $(seq 16); do cat "$work/period" "$work/period" > "$work/p2"; mv "$work/p2" "$work/period"; done
head -c $size "$work/period" > "$work/p2"
mv "$work/p2" "$work/period"

echo
echo "64 MB inputs: --best beside -m 6"
printf '%-26s %9s %9s %9s %9s %7s %7s\n' input "-m 6 wall" cpu "--best" cpu wall cpu
for input in two-letters random run period; do
    read -r _ w6 c6 <<< "$(measure mksfx_all -m 6 -- "$work/$input")"
    read -r _ wb cb <<< "$(measure mksfx_all --best -- "$work/$input")"
    printf '%-26s %9.2f %9.2f %9.2f %9.2f %7.1f %7.1f\n' "$input" "$w6" "$c6" "$wb" "$cb" \
        "$(echo "$wb / $w6" | bc -l)" "$(echo "$cb / $c6" | bc -l)"
done
