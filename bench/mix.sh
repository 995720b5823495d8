# shellcheck shell=sh
# The 40 MB mix that the benchmarks share: files that every Debian 12
# machine of this kind has, of the kinds a self-extracting file carries.
#
#   . bench/mix.sh; make_mix DIR    writes the mix into DIR (made if need be)
#                                    and sets MIX_FILES to its paths
#
# cxx.tar      the C++ standard library headers (/usr/include/c++), source
# linux.tar    the kernel's user-space headers (/usr/include/linux), source
# cmake, gdb   two large x86-64 executables
# libstdc++.so a shared library
# sqlite3.h    one large header
# GPL-3        licence text
#
# The tars are made with sorted names, zero owners and a fixed time, so
# that the mix is the same bytes on every run on the same machine.

MIX_SOURCES="/usr/bin/cmake /usr/bin/gdb /usr/lib/x86_64-linux-gnu/libstdc++.so.6
/usr/include/sqlite3.h /usr/share/common-licenses/GPL-3"

make_mix() {
    mix_dir=$1
    mkdir -p "$mix_dir"
    for src in /usr/include/c++ /usr/include/linux $MIX_SOURCES; do
        [ -e "$src" ] || { echo "mix: $src is missing on this machine" >&2; return 1; }
    done
    tar_opts="--sort=name --mtime=@1700000000 --owner=0 --group=0 --numeric-owner --format=ustar"
    # shellcheck disable=SC2086
    tar $tar_opts -C /usr/include -cf "$mix_dir/cxx.tar" c++
    # shellcheck disable=SC2086
    tar $tar_opts -C /usr/include -cf "$mix_dir/linux.tar" linux
    cp -L /usr/bin/cmake /usr/bin/gdb /usr/include/sqlite3.h /usr/share/common-licenses/GPL-3 "$mix_dir/"
    cp -L /usr/lib/x86_64-linux-gnu/libstdc++.so.6 "$mix_dir/libstdc++.so"
    touch -d @1700000000 "$mix_dir"/*
    MIX_FILES=""
    for f in cxx.tar linux.tar cmake gdb libstdc++.so sqlite3.h GPL-3; do
        MIX_FILES="$MIX_FILES $mix_dir/$f"
    done
}
