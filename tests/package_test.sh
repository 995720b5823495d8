#!/usr/bin/env bash
# The Debian package, made by `cpack -G DEB` from the build tree BUILD,
# installed on this machine, used, and removed:
#   package_test.sh BUILD SOURCE VERSION
# It checks the control fields, that the package needs no shared library
# beyond the C and C++ run-time, that it holds exactly what `cmake
# --install` installs, that the installed mksfx works (--version, a small
# self-extracting file built and run, the installed stubs the same bytes as
# the built-in ones), and that `dpkg -r` leaves nothing behind.
#
# It needs root (or sudo without a password); without it, it is skipped
# (exit 77). Runs of it on one machine take turns; a kivsfx package that
# was installed before is not touched (the test fails instead).
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) version=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        sudo=(sudo -n)
    else
        echo "SKIPPED: the package test installs and removes a .deb, which needs root" \
             "(or sudo without a password); scripts/test.sh runs it as root"
        exit 77
    fi
fi

exec 9>/tmp/kivsfx-package-test.lock
flock 9

# dpkg ACTION... as root, its output in $work/dpkg.log; a dpkg lock held by
# another install on the machine is waited for (up to two minutes).
run_dpkg() {
    local tries=60
    until "${sudo[@]}" dpkg "$@" >"$work/dpkg.log" 2>&1; do
        grep -qi 'lock' "$work/dpkg.log" && [ $((tries -= 1)) -gt 0 ] || return 1
        sleep 2
    done
}

installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' kivsfx 2>/dev/null)" = installed ]; }
installed && fail "a kivsfx package is installed on this machine already (dpkg -r kivsfx first)"

work=$(mktemp -d)
cleanup() {
    installed && run_dpkg -r kivsfx
    rm -rf "$work"
}
trap cleanup EXIT

# --- the package
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
arch=$(dpkg --print-architecture)
deb=$work/cpack/kivsfx_${version}_$arch.deb
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work/cpack")"

field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
    local got
    got=$(field "$1")
    [ "$got" = "$2" ] || fail "field $1 is '$got', wanted '$2'"
}
expect_field Package kivsfx
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Section utils
expect_field Priority optional
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'NAME <EMAIL>'"
description=$(field Description)
[[ $(head -1 <<<"$description") = "self-extracting archives for Linux and MS-DOS" ]] ||
    fail "the Description's first line is '$(head -1 <<<"$description")'"
[ "$(wc -l <<<"$description")" -ge 5 ] || fail "the Description has no long text"

# Dependencies: only the C and C++ run-time, if anything (mksfx is static).
depends=$(field Depends)
for dep in ${depends//,/ }; do
    case $dep in
    libc6 | libstdc++6 | libgcc-s1 | \(* | *\)) ;;
    *) fail "the package depends on '$dep' (Depends: $depends)" ;;
    esac
done

# The contents: exactly what the install step names.
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sort)
expected="./usr/bin/mksfx
./usr/share/bash-completion/completions/mksfx
./usr/share/doc/kivsfx/copyright
./usr/share/kivsfx/sfxstub
./usr/share/kivsfx/sfxstub.exe
./usr/share/kivsfx/sfxstub_dos_win.exe
./usr/share/kivsfx/sfxstub_win.exe
./usr/share/man/man1/mksfx.1.gz"
[ "$contents" = "$expected" ] || fail "the package holds:"$'\n'"$contents"$'\n'"wanted:"$'\n'"$expected"

# --- installed
run_dpkg -i "$deb" || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
installed || fail "dpkg -i did not leave kivsfx installed"

mksfx=/usr/bin/mksfx
# Any shared library it needs must come from libc6 or libstdc++6.
if needed=$(objdump -p "$mksfx" | awk '$1 == "NEEDED" { print $2 }') && [ -n "$needed" ]; then
    for lib in $needed; do
        case $lib in
        libc.so.* | libm.so.* | libstdc++.so.* | libgcc_s.so.* | ld-linux*) ;;
        *) fail "/usr/bin/mksfx needs $lib" ;;
        esac
    done
fi
got=$("$mksfx" --version) || fail "mksfx --version exited $?"
[ "$got" = "mksfx $version" ] || fail "mksfx --version printed '$got'"
cmp /usr/share/kivsfx/sfxstub "$build/sfxstub" || fail "the installed Linux stub is not the built one"
cmp /usr/share/kivsfx/sfxstub.exe "$build/sfxstub.exe" || fail "the installed MS-DOS stub is not the built one"
cmp /usr/share/kivsfx/sfxstub_win.exe "$build/sfxstub_win.exe" || fail "the installed Windows stub is not the built one"
cmp /usr/share/kivsfx/sfxstub_dos_win.exe "$build/sfxstub_dos_win.exe" ||
    fail "the installed MS-DOS and Windows stub is not the built one"
cmp /usr/share/doc/kivsfx/copyright "$source/LICENSE" || fail "the installed copyright file is not LICENSE"
page=$(man -w mksfx) || fail "man -w mksfx finds no page"
[ "$page" = /usr/share/man/man1/mksfx.1.gz ] || fail "man -w mksfx gives $page"
bash -c 'source /usr/share/bash-completion/completions/mksfx && complete -p mksfx' >/dev/null ||
    fail "the installed completion does not complete mksfx"

# A small self-extracting file, made by the installed mksfx and run.
mkdir "$work/in" "$work/out" "$work/stub" "$work/dos" "$work/dos-stub"
printf 'Hello from the installed mksfx.\n' >"$work/in/hello.txt"
seq 1 2000 >"$work/in/numbers.txt"
touch -d '2024-02-29 12:34:56' "$work/in/hello.txt"
"$mksfx" -q -o "$work/HELLO.SFX" "$work/in/hello.txt" "$work/in/numbers.txt" || fail "mksfx exited $?"
(cd "$work/out" && "$work/HELLO.SFX" </dev/null >"$work/run.log") || { cat "$work/run.log"; fail "HELLO.SFX exited $?"; }
for f in hello.txt numbers.txt; do cmp "$work/in/$f" "$work/out/$f" || fail "$f extracted wrong"; done
[ "$(stat -c %Y "$work/out/hello.txt")" = "$(stat -c %Y "$work/in/hello.txt")" ] ||
    fail "hello.txt lost its time"
# The installed stubs make the same files as the built-in ones.
"$mksfx" -q --stub /usr/share/kivsfx/sfxstub -o "$work/stub/HELLO.SFX" "$work/in/hello.txt" "$work/in/numbers.txt"
cmp "$work/HELLO.SFX" "$work/stub/HELLO.SFX" || fail "--stub /usr/share/kivsfx/sfxstub makes other bytes"
"$mksfx" -q --dos -o "$work/dos/HELLO.EXE" "$work/in/hello.txt"
"$mksfx" -q --stub /usr/share/kivsfx/sfxstub.exe -o "$work/dos-stub/HELLO.EXE" "$work/in/hello.txt"
cmp "$work/dos/HELLO.EXE" "$work/dos-stub/HELLO.EXE" || fail "--stub /usr/share/kivsfx/sfxstub.exe makes other bytes"
"$mksfx" test -q "$work/dos/HELLO.EXE" || fail "mksfx test of the MS-DOS file exited $?"

# --- removed: nothing left
files=$(dpkg -L kivsfx)
run_dpkg -r kivsfx || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
status=$(dpkg-query -W -f='${db:Status-Status}' kivsfx 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "after dpkg -r, kivsfx is '$status'"
left=
for f in $files; do
    case $f in
    /. | /usr | /usr/bin | /usr/share | /usr/share/man | /usr/share/man/man1 | /usr/share/doc | \
    /usr/share/bash-completion | /usr/share/bash-completion/completions) ;;  # shared with other packages
    *) [ -e "$f" ] && left="$left $f" ;;
    esac
done
[ -z "$left" ] || fail "dpkg -r left:$left"
echo "package: kivsfx_${version}_$arch.deb ($(stat -c %s "$deb") bytes) installed, used and removed"
