#!/usr/bin/env bash
# The plain configure and build, as a user types it, with gcc as the host
# compiler and the default generator, every warning an error:
#   gcc_build_test.sh SOURCE DIR GCC G++ [REFERENCE_BUILD]
# The stubs still come out of clang, byte for byte those of REFERENCE_BUILD;
# the gcc-built mksfx makes a self-extracting file that extracts intact.
# DIR is kept, so that a second run only rebuilds what changed.
set -euo pipefail
source_dir=$1 dir=$2 gcc=$3 gxx=$4 reference=${5:-}

fail() { echo "FAIL: $*" >&2; exit 1; }

# Nothing from the caller's environment picks the compiler, the generator or
# the build type for this build.
unset CC CXX CFLAGS CXXFLAGS LDFLAGS CMAKE_GENERATOR CMAKE_BUILD_TYPE
cmake -S "$source_dir" -B "$dir" -DCMAKE_C_COMPILER="$gcc" -DCMAKE_CXX_COMPILER="$gxx" -DKIV_WERROR=ON \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; fail "the configure with gcc failed"; }
grep -q 'set(CMAKE_CXX_COMPILER_ID "GNU")' "$dir"/CMakeFiles/*/CMakeCXXCompiler.cmake ||
    fail "the host compiler of $dir is not gcc"
cmake --build "$dir" -j 2 >"$dir.build.log" 2>&1 || { tail -50 "$dir.build.log"; fail "the build with gcc failed"; }

if [ -n "$reference" ]; then
    for stub in sfxstub sfxstub.exe sfxstub_win.exe sfxstub_dos_win.exe; do
        cmp "$dir/$stub" "$reference/$stub" || fail "$stub differs from the one in $reference"
    done
fi
got=$("$dir/mksfx" --version) || fail "mksfx --version exited $?"
[[ $got = "mksfx "* ]] || fail "mksfx --version printed '$got'"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
seq 1 5000 >"$work/numbers.txt"
head -c 70000 "$dir/mksfx" >"$work/binary"
"$dir/mksfx" -q -o "$work/CHECK.SFX" "$work/numbers.txt" "$work/binary" || fail "mksfx exited $?"
(cd "$work/out" && "$work/CHECK.SFX" </dev/null >"$work/run.log") || { cat "$work/run.log"; fail "CHECK.SFX exited $?"; }
for f in numbers.txt binary; do cmp "$work/$f" "$work/out/$f" || fail "$f extracted wrong"; done
echo "gcc build: configured, built without a warning, its mksfx's file extracts intact"
