#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what is missing, builds, and runs every
# test (unit, loopback and desktop tests, short fuzz runs) under CTest.
# Options: --asan   also build and run the tests with the address and UB sanitizers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
# The tests open no real windows: widgets use Qt's offscreen platform unless a test starts
# its own virtual display.
export QT_QPA_PLATFORM=offscreen
status=0
ctest --preset release -j "$(nproc)" || status=$?

if [[ ${1:-} == --asan ]]; then
    "$root/scripts/build.sh" asan
    ASAN_OPTIONS=detect_leaks=0 ctest --preset asan -j "$(nproc)" || status=$?
fi
exit $status
