#!/usr/bin/env bash
# Builds and runs every test, installing what is missing first: the Linux
# build with its unit and end-to-end tests, the Windows program players run
# with the end-to-end suite under Wine and the Windows unit tests, the page
# with its tests in a real browser, the Linux suites under the sanitizers
# with a bounded fuzz run, the style checks, and the release checks
# (reproducible packages, lintian, the manual page).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
step() { echo "=== $* (at $((SECONDS - started)) s)"; }

step "installing what is missing"
scripts/install-deps.sh windows

# The Windows suites run the shipped 32-bit program and the 32-bit unit
# tests on every machine: where the kernel runs no 32-bit programs, the
# tests' Wine command (tests/wine/run-wine.sh) runs them under qemu's user
# mode. qemu raises no floating-point exceptions, so there the same Windows
# sources built for 64 bits also run the unit tests, for that row.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  emulated=false
else
  emulated=true
  echo "NOTE: this kernel runs no 32-bit programs: the 32-bit Windows programs run under qemu-i386," \
    "and the Windows unit tests also run on the 64-bit build" >&2
fi

# Each tree is configured by scripts/configure.sh first, which starts it
# again from nothing (cmake --fresh), saying so, when the machine's
# compilers or packages changed since (and gives the Debian package's tree
# debian/rules' flags); its workflow preset then builds it and runs its
# tests, as many at once as the machine has processors (CMake 3.25's test
# presets can name a number of jobs, not the machine's; ctest reads this).
# The sanitizer suites, with their minute of fuzzing, come last and alone:
# two suites side by side, each keeping to the machine's processors,
# over-commit it, and on a machine with other work on it that stretched the
# sanitized gibibyte run past the harness's time limit.
export CTEST_PARALLEL_LEVEL=$(nproc)
workflow() { # PRESET [CMAKE ARGUMENTS...]
  scripts/configure.sh "$@"
  cmake --workflow --preset "$1"
}

step "the Windows program players run"
workflow windows
step "the Windows unit tests, 32-bit"
workflow windows-tests
if $emulated; then
  step "the Windows unit tests, 64-bit"
  workflow windows64
fi
step "the Debian package's program"
workflow linux-shared
step "the page"
workflow web
step "Linux, its unit tests, and end to end: this program, the Debian package's, the Windows one and the page"
workflow linux -DSAVEDUMP_TESTS=ON -DSAVEDUMP_WINDOWS_BUILD="$PWD/build/windows" \
  -DSAVEDUMP_NATIVE_BUILDS="$PWD/build/linux-shared" -DSAVEDUMP_WEB_BUILD="$PWD/build/web"
step "the sanitizer suites and fuzzing"
workflow sanitize

step "checking: style"
scripts/check-style.sh
step "checking: packages"
scripts/check-packages.sh
step "all tests passed"
