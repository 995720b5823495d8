# shellcheck shell=bash
# Shared by the scripts: the Debian packages the build and the tests need,
# installed only when missing, as root or through sudo.

KIV_PACKAGES=(cmake ninja-build clang lld musl-tools libgtest-dev libbenchmark-dev
              libclang-rt-14-dev dosbox zip p7zip-full gzip file)
# DOSBox-X's FAT disk images for the MS-DOS tests.
KIV_PACKAGES+=(dosfstools mtools)

kiv_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ensure_packages() {
    local missing=() pkg
    for pkg in "${KIV_PACKAGES[@]}"; do
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    echo "installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# The tests' npm packages (DOSBox-X, run by tests/dos_x.js), as
# tests/package-lock.json pins them, into tests/node_modules. Node.js and
# npm come from Debian where the machine has none.
ensure_test_modules() {
    if ! command -v npm >/dev/null; then
        local KIV_PACKAGES=(nodejs npm)
        ensure_packages || return 1
    fi
    npm ci --prefix "$kiv_root/tests" --no-audit --no-fund
}

# configure_build DIR [cmake options...]: a clang + Ninja build tree.
configure_build() {
    local dir=$1
    shift
    cmake -S "$kiv_root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@"
}
