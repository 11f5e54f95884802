#!/usr/bin/env bash
# Builds and runs every test, installing what is missing first: the Linux
# build with its unit and end-to-end tests, the Windows program players run
# with the end-to-end suite under Wine and the Windows unit tests, the Linux
# suites under the sanitizers with a bounded fuzz run, the style checks, and
# the release checks (reproducible packages, lintian, the manual page).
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

# The tests' Wine command (tests/wine/run-wine.sh) makes the Wine prefix and
# starts its server on first use; the same settings as the test trees', for
# the warm-up below.
export WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

step "building: the Windows program players run, and the Windows tests"
scripts/configure.sh windows
cmake --build --preset windows
scripts/configure.sh windows-tests
cmake --build --preset windows-tests
if $emulated; then
  scripts/configure.sh windows64
  cmake --build --preset windows64
fi

step "building: Linux, the tarball's program and the Debian package's, with the end-to-end suite over both and Windows"
scripts/configure.sh linux-shared
cmake --build --preset linux-shared
scripts/configure.sh linux -DSAVEDUMP_TESTS=ON -DSAVEDUMP_WINDOWS_BUILDS="$PWD/build/windows" \
  -DSAVEDUMP_NATIVE_BUILDS="$PWD/build/linux-shared" -DSAVEDUMP_SHIPPED_EXE="$PWD/build/windows/savedump.exe"
cmake --build --preset linux

step "building: the sanitizer tree"
scripts/configure.sh sanitize
cmake --build --preset sanitize

# The prefix is booted and the emulated path's preload library built once
# here, before the tests, not by the first of them side by side; this run
# also shows that the 32-bit loader starts.
tests/wine/run-wine.sh /usr/lib/wine/wine --version
step "testing: Linux and Windows end to end, Linux unit tests"
ctest --preset linux -j "$(nproc)"
step "testing: Windows unit tests, 32-bit"
ctest --preset windows-tests -j "$(nproc)"
if $emulated; then
  step "testing: Windows unit tests, 64-bit"
  ctest --preset windows64 -j "$(nproc)"
fi

# The sanitizer suites, with their minute of fuzzing, run after the others
# and not beside them: each suite keeps to the machine's processors, and two
# at once would not. Over-committed, a machine with other work on it (two
# clones testing at once) stretched the sanitized gibibyte run past the
# harness's time limit.
step "testing: sanitizer suites and fuzzing"
ctest --preset sanitize -j "$(nproc)"

step "checking: style"
scripts/check-style.sh
step "checking: packages"
scripts/check-packages.sh
step "all tests passed"
