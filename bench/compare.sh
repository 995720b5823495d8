#!/bin/sh
# Compression benchmark: mksfx at each method and with --best beside gzip,
# zip and 7-Zip, on one corpus of files that every Debian machine of this
# kind has (text, C and C++ headers, Perl source, binaries).
#
# Each tool compresses each file on its own (one process per file) and the
# sizes are summed; sizes are those of the compressed data alone (gzip: the
# file less its 18 header and trailer bytes; zip and 7-Zip: the member's
# compressed size; mksfx: the member's packed size as `mksfx list` shows
# it), so no container overhead is counted. Times are wall-clock seconds for
# the whole corpus, process start-up included. Both are printed as ratios to
# gzip -9, measured in the same run.
#
#   bench/compare.sh [MKSFX]      (default: build/mksfx)
set -eu

MKSFX=${1:-build/mksfx}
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

for tool in gzip zip 7z unzip; do
    command -v $tool >/dev/null || { echo "compare.sh: $tool is needed" >&2; exit 1; }
done
[ -x "$MKSFX" ] || { echo "compare.sh: $MKSFX not found (build it first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

files=""
total=0
for f in $CORPUS; do
    if [ -f "$f" ]; then
        files="$files $f"
        total=$((total + $(wc -c < "$f")))
    else
        echo "compare.sh: skipping missing $f" >&2
    fi
done
count=$(echo "$files" | wc -w)

now() { date +%s.%N; }

# Each measure_* prints "SIZE SECONDS".
# Every measure_* times a loop that only compresses, then compresses each
# file again, untimed, to read its size: no tool's time includes the size
# bookkeeping.
measure_gzip() {
    size=0
    start=$(now)
    for f in $files; do gzip "$1" -n -c "$f" > "$work/out.gz"; done
    elapsed=$(echo "$(now) - $start" | bc)
    for f in $files; do gzip "$1" -n -c "$f" > "$work/out.gz"; size=$((size + $(wc -c < "$work/out.gz") - 18)); done
    echo "$size $elapsed"
}

zip_packed() {  # compressed size of the one member of a zip file
    unzip -v "$1" | awk 'NR == 4 { print $3 }'
}

measure_zip() {
    size=0
    start=$(now)
    for f in $files; do rm -f "$work/out.zip"; zip -q -9 -j "$work/out.zip" "$f"; done
    elapsed=$(echo "$(now) - $start" | bc)
    for f in $files; do rm -f "$work/out.zip"; zip -q -9 -j "$work/out.zip" "$f"; size=$((size + $(zip_packed "$work/out.zip"))); done
    echo "$size $elapsed"
}

measure_7z() {
    size=0
    start=$(now)
    for f in $files; do rm -f "$work/out.zip"; 7z a -bd -bso0 -tzip "$@" "$work/out.zip" "$f" >/dev/null; done
    elapsed=$(echo "$(now) - $start" | bc)
    for f in $files; do rm -f "$work/out.zip"; 7z a -bd -bso0 -tzip "$@" "$work/out.zip" "$f" >/dev/null; size=$((size + $(zip_packed "$work/out.zip"))); done
    echo "$size $elapsed"
}

measure_mksfx() {
    size=0
    start=$(now)
    for f in $files; do "$MKSFX" -q "$@" -o "$work/OUT.SFX" "$f"; done
    elapsed=$(echo "$(now) - $start" | bc)
    for f in $files; do
        "$MKSFX" -q "$@" -o "$work/OUT.SFX" "$f"
        packed=$("$MKSFX" list "$work/OUT.SFX" | awk 'NR == 2 { print $4 }')
        size=$((size + packed))
    done
    echo "$size $elapsed"
}

echo "corpus: $count files, $total bytes, each file compressed on its own"
result=$(measure_gzip -9)
ref_size=${result% *} ref_time=${result#* }

row() {
    printf '%-34s %10d %7.4f %8.3f %7.3f\n' "$1" "$2" "$(echo "$2 / $ref_size" | bc -l)" "$3" "$(echo "$3 / $ref_time" | bc -l)"
}

# report NAME MEASURE...: the row of a measure_* function's "SIZE SECONDS".
report() {
    name=$1
    shift
    result=$("$@")
    row "$name" "${result% *}" "${result#* }"
}

printf '%-34s %10s %7s %8s %7s\n' tool bytes size seconds time
row "gzip -9" "$ref_size" "$ref_time"
report "gzip -6" measure_gzip -6
report "zip -9" measure_zip
report "7z a -tzip -mx=9" measure_7z -mx=9
report "7z a -tzip -mm=Deflate64 -mx=9" measure_7z -mm=Deflate64 -mx=9
for m in 4 5 6; do
    report "mksfx -m $m" measure_mksfx -m $m
done
report "mksfx --fast" measure_mksfx --fast
report "mksfx --best" measure_mksfx --best
