#!/usr/bin/env bash
# Builds and tests everything twice: build/ (Release) and build-san/
# (AddressSanitizer and UBSan, with the fuzz targets). Fails on any failure.
# KIV_BUILD and KIV_BUILD_SAN name other build directories.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$kiv_root"

ensure_packages
ensure_test_modules
jobs=$(nproc)
build=${KIV_BUILD:-build}
build_san=${KIV_BUILD_SAN:-build-san}

configure_build "$build" -DCMAKE_BUILD_TYPE=Release
ninja -C "$build"
(cd "$build" && ctest --output-on-failure -j "$jobs")

configure_build "$build_san" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_SANITIZE=ON -DKIV_FUZZ=ON
ninja -C "$build_san"
(cd "$build_san" && ctest --output-on-failure -j "$jobs")

echo "all tests passed; Linux stub: $(stat -c %s "$build/sfxstub") bytes"
