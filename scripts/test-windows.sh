#!/usr/bin/env bash
# The Windows program's end-to-end suite under Wine, and its format checks:
# installs what is missing, builds the 32-bit program players run (the
# windows preset), and runs the suite's Windows rows from the Linux tree,
# configured with that program, as many at once as the machine has
# processors. The Wine prefix is made by the first test. Arguments go to
# ctest: -R 'PATTERN' runs fewer (the Windows rows' names begin Windows-x86.).
#   scripts/test-windows.sh [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
scripts/configure.sh windows
cmake --workflow --preset windows
scripts/configure.sh linux -DSAVEDUMP_WINDOWS_BUILD="$PWD/build/windows"
cmake --build --preset linux
[[ $# -gt 0 ]] || set -- -R '^(Windows-x86\.|shipped-exe)'
ctest --preset linux "$@"
