# shellcheck shell=bash
# Shared by the scripts: the Debian packages the build and the tests need,
# installed only when missing, as root or through sudo, and the configure
# of a build tree from a preset of CMakePresets.json.

KIV_PACKAGES=(cmake ninja-build clang lld musl-tools libgtest-dev libbenchmark-dev
              libclang-rt-14-dev dosbox zip p7zip-full gzip file)
# The MS-DOS stub's CPU harness (Unicorn 2).
KIV_PACKAGES+=(libunicorn-dev)
# llvm-strip and llvm-objcopy for the stubs; the manual page's lint; the
# Debian package test (dpkg-shlibdeps).
KIV_PACKAGES+=(llvm mandoc dpkg-dev nasm)

# What building mksfx and the stubs needs, and no more (scripts/demo.sh): a
# compiler, cmake, ninja, and the stubs' own tools (clang, lld, llvm-strip
# and llvm-objcopy, musl; nasm for the MS-DOS stub).
KIV_BUILD_PACKAGES=(cmake ninja-build clang lld llvm musl-tools nasm)
# DOSBox-X's FAT disk images for the MS-DOS tests; the zone files that the
# Linux stub's local time is checked against.
KIV_PACKAGES+=(dosfstools mtools tzdata)
# wine, which runs the Windows stub in the tests: its 32-bit half comes
# from Debian's i386 architecture, added to dpkg's when it is missing.
KIV_PACKAGES+=(wine wine32:i386)

kiv_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ensure_packages [PACKAGE...]: installs those missing of the packages
# given (by default KIV_PACKAGES).
ensure_packages() {
    local wanted=("$@") missing=() pkg
    [ ${#wanted[@]} -eq 0 ] && wanted=("${KIV_PACKAGES[@]}")
    for pkg in "${wanted[@]}"; do
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    echo "installing: ${missing[*]}"
    if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo[@]}" dpkg --add-architecture i386
    fi
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# The tests' npm packages (DOSBox-X, run by tests/dos_x.js), as
# tests/package-lock.json pins them, into tests/node_modules. Node.js and
# npm come from Debian where the machine has none.
ensure_test_modules() {
    command -v npm >/dev/null || ensure_packages nodejs npm || return 1
    npm ci --prefix "$kiv_root/tests" --no-audit --no-fund
}

# configure_preset PRESET DIR [cmake options...]: the build tree of a preset
# (release, debug or sanitize) in DIR (the scripts name the presets' own
# directories, or KIV_BUILD and KIV_BUILD_SAN). A tree that a plain
# `cmake -S . -B DIR` made with another generator is not reused (CMake
# cannot switch it to Ninja): the message says so.
configure_preset() {
    local preset=$1 dir=$2 generator
    shift 2
    if [ -f "$dir/CMakeCache.txt" ]; then
        generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$dir/CMakeCache.txt")
        if [ "$generator" != Ninja ]; then
            echo "$dir was configured with '$generator', the presets use Ninja:" \
                 "remove it, or name another build directory (KIV_BUILD, KIV_BUILD_SAN)" >&2
            return 1
        fi
    fi
    cmake -S "$kiv_root" --preset "$preset" -B "$dir" "$@"
}
