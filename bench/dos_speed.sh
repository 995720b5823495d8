#!/bin/bash
# The MS-DOS stub's speed on the in-process CPU, a bigger run than ctest's
# dos_cpu_speed: instructions and the 8088 cycle estimate per output byte,
# stored and with methods 4, 5 and 6, for the stub and for the reference,
# over real files of this machine (licence texts, C headers, /usr/bin/bash).
#
#   bench/dos_speed.sh [BUILD_DIR] [KB]     (default: build, 12288 KB)
#
# The figures are counts, not times: they do not depend on the machine's
# load. KIV_DOS_STUB names another stub file.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tests=$build/tests/dos_cpu_tests
if [ ! -x "$tests" ]; then
    echo "dos_speed.sh: $tests is not built (ninja -C $build dos_cpu_tests)" >&2
    exit 1
fi
KIV_DOS_SPEED_KB=${2:-12288} "$tests" --gtest_filter=CpuSpeed.* --gtest_brief=1
