#!/usr/bin/env bash
# Builds and tests everything twice: build/ (the release preset) and
# build-san/ (the sanitize preset: AddressSanitizer and UBSan, with the fuzz
# targets). Fails on any failure. KIV_BUILD and KIV_BUILD_SAN name other
# build directories.
#
# Tests labelled `root` (the Debian package's install and removal) run as
# root or through sudo without a password; otherwise they are skipped, with
# a message.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$kiv_root"

ensure_packages
ensure_test_modules
jobs=$(nproc)
build=${KIV_BUILD:-build}
build_san=${KIV_BUILD_SAN:-build-san}

# run_tests DIR: every test of the build tree DIR.
run_tests() {
    local labels=()
    if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
        labels=(-LE root)
        echo "not root and no sudo: skipping the tests labelled root (the .deb's dpkg -i and dpkg -r)"
    fi
    (cd "$1" && ctest --output-on-failure --no-tests=error -j "$jobs" "${labels[@]}")
}

configure_preset release "$build"
ninja -C "$build"
run_tests "$build"

configure_preset sanitize "$build_san"
ninja -C "$build_san"
run_tests "$build_san"

echo "all tests passed; Linux stub: $(stat -c %s "$build/sfxstub") bytes"
