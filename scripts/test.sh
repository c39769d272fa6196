#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what is missing, builds, and runs every
# test under CTest: first the optimised build (unit, loopback and desktop tests, short fuzz
# runs) and the Debian packages installed and run, then the same tests built with the address
# and undefined-behaviour sanitizers.
# Options: --quick   the optimised build and the packages only.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"
# The tests open no real windows: widgets use Qt's offscreen platform unless a test starts
# its own virtual display.
export QT_QPA_PLATFORM=offscreen
status=0

"$root/scripts/build.sh" release
ctest --preset release -j "$(nproc)" || status=$?
# The Debian packages built, checked, installed, run and removed again (root or sudo).
"$root/tests/package/test_packages.sh" || status=$?

if [[ ${1:-} != --quick ]]; then
    "$root/scripts/build.sh" asan
    # Qt keeps some allocations until exit by design; leaks are not what this run looks for.
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$(nproc)" || status=$?
fi
exit $status
