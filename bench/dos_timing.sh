#!/bin/bash
# The MS-DOS stubs' extraction timed inside MS-DOS: DOSBox-X (tests/dos_x.js,
# the npm package emulators) on its normal core at a fixed 3,000 cycles an
# emulated millisecond, about 3,000 instructions, each run timed by the BIOS
# tick count (18.2 ticks a second) through TICKS.COM (bench/dos_time.asm).
#
# The data: 204,800 bytes in four files of this machine, the same bytes on
# every run (the first 32 KB of GPL-3, 68 KB of C headers from
# /usr/include, 68 KB of /usr/bin/bash's code from 256 KB in and 32 KB of
# /usr/bin/ls from 16 KB in), made into a self-extracting file with
# `mksfx --dos` at methods 5, 6 and 0 (stored), each once with
# build/sfxstub.exe and once with build/sfxstub_ref.exe. The stub runs as
# an 8086 and as a 386, the reference only as a 386 (it is 386 code): one
# emulator start per CPU type, every run into an empty directory of a FAT
# hard-disk image, whose files are read back with mtools and compared with
# the inputs (FAIL where they differ or the exit code is not 0).
#
#   bench/dos_timing.sh [BUILD_DIR]     (default: build)
#
# It needs sfxstub_exe, sfxstub_ref_exe and mksfx built, nasm, mkfs.fat
# (dosfstools), mtools, and `npm ci --prefix tests`. The times are emulated
# ones: they do not depend on the machine's load. A tick is 55 ms, and each
# run starts at a tick's edge, so a time is short by less than a tick.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
stub=$build/sfxstub.exe
ref=$build/sfxstub_ref.exe
mksfx=$build/mksfx
for f in "$stub" "$ref" "$mksfx"; do
    if [ ! -f "$f" ]; then
        echo "dos_timing.sh: $f is not built (ninja -C $build sfxstub_exe sfxstub_ref_exe mksfx)" >&2
        exit 1
    fi
done
for tool in nasm mkfs.fat mcopy node; do
    if ! command -v "$tool" >/dev/null; then
        echo "dos_timing.sh: $tool is missing (Debian packages nasm, dosfstools, mtools, nodejs)" >&2
        exit 1
    fi
done
if [ ! -d "$root/tests/node_modules/emulators" ]; then
    echo "dos_timing.sh: the npm package emulators is missing: npm ci --prefix $root/tests" >&2
    exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TZ=UTC0 MTOOLS_SKIP_CHECK=1

# The inputs, cut to fixed sizes; a file of this machine that is too short
# fails the run rather than change the data.
take() {  # OUT SIZE SKIP FILE...
    local out=$1 size=$2 skip=$3
    shift 3
    cat "$@" >"$out.all"
    dd if="$out.all" of="$out" bs=64K skip="$skip" count="$size" iflag=skip_bytes,count_bytes status=none
    rm "$out.all"
    if [ "$(stat -c %s "$out")" -ne "$size" ]; then
        echo "dos_timing.sh: $* give fewer than $((skip + size)) bytes" >&2
        exit 1
    fi
}
data=$tmp/data
mkdir "$data"
take "$data/GPL3.TXT" 32768 0 /usr/share/common-licenses/GPL-3
take "$data/HEADERS.H" 69632 0 /usr/include/{stdio,stdlib,string,unistd,fcntl,signal,time,math}.h
take "$data/BASH.BIN" 69632 262144 /usr/bin/bash
take "$data/LS.BIN" 32768 16384 /usr/bin/ls
inputs=(GPL3.TXT HEADERS.H BASH.BIN LS.BIN)
total=0
for f in "${inputs[@]}"; do total=$((total + $(stat -c %s "$data/$f"))); done

nasm -f bin -I "$root/tests/" -o "$tmp/TICKS.COM" "$root/bench/dos_time.asm"

# Each run: method, stub, CPU type. The disk of a CPU type holds one
# directory per run, Rnn, with the run's X.EXE alone.
runs=()
for cpu in 8086 386; do
    for method in 5 6 0; do
        for which in new ref; do
            [ "$which" = ref ] && [ "$cpu" != 386 ] && continue
            runs+=("$method $which $cpu")
        done
    done
done

# The self-extracting files, made once for both CPU types.
for method in 5 6 0; do
    for which in new ref; do
        mkdir -p "$tmp/sfx/$method$which"
        extra=()
        [ "$which" = ref ] && extra=(--stub "$ref")
        (cd "$data" && "$mksfx" --dos "${extra[@]}" -m "$method" --mtime 2024-01-01T12:00 --utc -q \
            -o "$tmp/sfx/$method$which/X.EXE" "${inputs[@]}")
    done
done

# A hard disk image of 32 MB as the tests make it (tests/dos_harness.cpp):
# 65 cylinders of 16 heads and 63 sectors, one FAT16 partition from sector
# 63 to the end, filled in by mkfs.fat; mtools reaches it at byte 63 * 512.
make_disk() {  # IMAGE
    local total_sectors=$((65 * 16 * 63))
    truncate -s $((total_sectors * 512)) "$1"
    # Bootable, CHS 0/1/1, type 04h (FAT16 under 32 MB), CHS 64/15/63,
    # from LBA 63, 65,457 sectors.
    printf '\x80\x01\x01\x00\x04\x0f\x3f\x40\x3f\x00\x00\x00\xb1\xff\x00\x00' |
        dd of="$1" bs=1 seek=446 conv=notrunc status=none
    printf '\x55\xaa' | dd of="$1" bs=1 seek=510 conv=notrunc status=none
    mkfs.fat --offset=63 -h 63 -g 16/63 -n KIVSFX "$1" $(((total_sectors - 63) / 2)) >/dev/null
}

# One emulator start per CPU type: the batch runs each of its runs in its
# own directory, between a line KIV-RUN-nn and a line KIV-END-nn-c (c the
# exit code: 0, or 1 for any other), then reads the disk, which writes out
# what DOSBox-X still holds of the image, and says it is done.
results=()
for cpu in 8086 386; do
    x=$tmp/x$cpu
    mkdir -p "$x/IO" "$x/disk"
    cp "$tmp/TICKS.COM" "$x/IO/TICKS.COM"
    : >"$x/IO/K.TXT"
    bat=$'@echo off\r\n'
    ids=()
    for i in "${!runs[@]}"; do
        read -r method which run_cpu <<<"${runs[$i]}"
        [ "$run_cpu" = "$cpu" ] || continue
        n=$(printf %02d "$i")
        ids+=("$i")
        mkdir "$x/disk/R$n"
        cp "$tmp/sfx/$method$which/X.EXE" "$x/disk/R$n/X.EXE"
        bat+="cd \\R$n"$'\r\n'"echo KIV-RUN-$n"$'\r\n'"E:\\TICKS.COM < E:\\K.TXT"$'\r\n'
        bat+="if errorlevel 1 goto e$n"$'\r\n'"echo KIV-END-$n-0"$'\r\n'"goto z$n"$'\r\n'
        bat+=":e$n"$'\r\n'"echo KIV-END-$n-1"$'\r\n'":z$n"$'\r\n'
    done
    bat+=$'cd \\\r\ndir C:\\ > NUL\r\necho KIV-BATCH-DONE\r\n'
    printf %s "$bat" >"$x/disk/RUN.BAT"
    # DOSBox-X's own limit on the hard disk's data rate off, so that no
    # emulated time goes to the sectors read and written (this build's
    # times come out the same either way).
    printf '%s\n' '[sdl]' 'autolock=false' \
        '[dosbox]' 'machine=svga_s3' 'memsize=16' 'hard drive data rate limit=0' \
        '[cpu]' 'core=normal' "cputype=$cpu" 'cycles=fixed 3000' \
        '[mixer]' 'nosound=true' \
        '[autoexec]' 'imgmount c C.IMG -t hdd' 'mount e IO' 'c:' 'RUN.BAT' >"$x/dosbox.conf"
    make_disk "$x/C.IMG"
    (cd "$x/disk" && mcopy -s -m -i "$x/C.IMG@@32256" ./* ::/)

    if ! node "$root/tests/dos_x.js" "$x" 300 >"$x/node.log" 2>&1; then
        echo "dos_timing.sh: DOSBox-X at $cpu did not finish:" >&2
        cat "$x/node.log" >&2
        tail -c 2000 "$x/console.log" >&2
    fi
    mkdir "$x/back"
    mcopy -s -m -n -i "$x/C.IMG@@32256" '::/R*' "$x/back/" 2>>"$x/node.log" || true

    for i in "${ids[@]}"; do
        n=$(printf %02d "$i")
        # The run's console: from its KIV-RUN line to its KIV-END line. The
        # time is the last line of digits alone, the exit code the END's.
        got=$(tr -d '\r' <"$x/console.log" | awk -v n="$n" '
            $0 == "KIV-RUN-" n { on = 1; next }
            on && /^[0-9]+$/ { t = $0 }
            on && index($0, "KIV-END-" n "-") == 1 { print t " " substr($0, length($0)); exit }')
        read -r ticks code <<<"${got:-- -}"
        ok=1
        [ "$code" = 0 ] && [ "$ticks" != - ] || ok=0
        for f in "${inputs[@]}"; do
            cmp -s "$data/$f" "$x/back/R$n/$f" || ok=0
        done
        # Nothing else left there (no temporary file of a failed member).
        left=$(cd "$x/back/R$n" 2>/dev/null && ls | sort | tr '\n' ' ')
        [ "$left" = "$(printf '%s\n' "${inputs[@]}" X.EXE | sort | tr '\n' ' ')" ] || ok=0
        results[$i]="$ticks $ok"
    done
done

# The table: seconds are ticks / (1,193,182 / 65,536); the ratio is the
# stub's time over the reference's at the same method on the 386.
printf 'Extraction of %s bytes in 4 files, DOSBox-X, normal core, cycles=fixed 3000\n\n' "$total"
printf '| %-6s | %-9s | %-4s | %-5s | %-16s | %-16s | %-7s |\n' \
    Method Stub CPU Ticks 'Emulated seconds' 'Bytes per second' 'New/ref'
printf '|--------|-----------|------|-------|------------------|------------------|---------|\n'
ref_ticks() {  # METHOD
    local i
    for i in "${!runs[@]}"; do
        if [ "${runs[$i]}" = "$1 ref 386" ]; then
            echo "${results[$i]%% *}"
            return
        fi
    done
}
fails=0
for i in "${!runs[@]}"; do
    read -r method which cpu <<<"${runs[$i]}"
    read -r ticks ok <<<"${results[$i]}"
    name=$([ "$which" = new ] && echo sfxstub || echo reference)
    label=$([ "$method" = 0 ] && echo stored || echo "$method")
    if [ "$ok" != 1 ] || [ "$ticks" = - ] || [ "$ticks" -eq 0 ]; then
        printf '| %-6s | %-9s | %-4s | %5s | FAIL%13s|                  |         |\n' "$label" "$name" "$cpu" "$ticks" ''
        fails=$((fails + 1))
        continue
    fi
    rt=$(ref_ticks "$method")
    awk -v m="$label" -v s="$name" -v c="$cpu" -v t="$ticks" -v rt="$rt" -v b="$total" -v w="$which" 'BEGIN {
        sec = t * 65536 / 1193182
        ratio = (w == "new" && rt ~ /^[0-9]+$/ && rt > 0) ? sprintf("%.2f", t / rt) : (w == "ref" ? "1" : "")
        printf "| %-6s | %-9s | %-4s | %5d | %16.2f | %16.0f | %-7s |\n", m, s, c, t, sec, b / sec, ratio
    }'
done
echo
echo "New/ref: the stub's time over the reference's at the same method, the reference as a 386."
if [ "$fails" -ne 0 ]; then
    echo
    echo "FAIL: $fails run(s) did not extract the right bytes or did not finish"
    exit 1
fi
