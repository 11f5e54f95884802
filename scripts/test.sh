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

# Wine runs 32-bit programs only where the kernel runs 32-bit Linux programs.
# There the end-to-end suite runs the shipped program and the unit tests run
# as a 32-bit program too; elsewhere the same Windows sources, built for 64
# bits, stand in for both, and the shipped program is checked by its format.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  windows_tests=windows-tests
  windows_e2e=windows
  wine_loader=/usr/lib/wine/wine
else
  windows_tests=windows64
  windows_e2e=windows64
  wine_loader=/usr/lib/wine/wine64
  echo "NOTE: this kernel runs no 32-bit programs: the shipped savedump.exe is checked by its format only," \
    "and the Windows tests run on the 64-bit build of the same sources" >&2
fi

# One quiet Wine prefix for all Windows tests, with its server started here
# and not by a test: a server started by a test would hold that test's output
# pipes open. The first program of a Wine session starts Wine's services,
# which stay while the server does; that start takes a while, so it runs
# beside the builds.
export WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true # one may run already
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
boot=(-i)
[[ ! -f "$WINEPREFIX/system.reg" ]] || boot=()
"$wine_loader" wineboot "${boot[@]}" </dev/null >/dev/null 2>&1 &
wine_booting=$!

step "building: the Windows program players run, and the Windows tests"
scripts/configure.sh windows
cmake --build --preset windows
scripts/configure.sh "$windows_tests"
cmake --build --preset "$windows_tests"

step "building: Linux, static and as the Debian package's, with the end-to-end suite over both and Windows"
scripts/configure.sh linux-shared
cmake --build --preset linux-shared
scripts/configure.sh linux -DSAVEDUMP_TESTS=ON -DSAVEDUMP_WINDOWS_BUILDS="$PWD/build/$windows_e2e" \
  -DSAVEDUMP_NATIVE_BUILDS="$PWD/build/linux-shared" -DSAVEDUMP_SHIPPED_EXE="$PWD/build/windows/savedump.exe"
cmake --build --preset linux

step "building: the sanitizer tree"
scripts/configure.sh sanitize
cmake --build --preset sanitize

# The sanitizer suites, with their minute of fuzzing, run beside the rest.
step "testing: sanitizer suites and fuzzing, in the background"
ctest --preset sanitize >build/sanitize-tests.log 2>&1 &
sanitize_tests=$!

wait "$wine_booting" || true
step "testing: Linux and Windows end to end, Linux unit tests"
ctest --preset linux -j "$(nproc)"
step "testing: Windows unit tests ($windows_tests)"
ctest --preset "$windows_tests" -j "$(nproc)"

step "checking: style"
scripts/check-style.sh
step "checking: packages"
scripts/check-packages.sh

step "waiting for the sanitizer suites"
sanitize_status=0
wait "$sanitize_tests" || sanitize_status=$?
tail -n 20 build/sanitize-tests.log
[[ $sanitize_status -eq 0 ]] || { echo "the sanitizer suites failed: build/sanitize-tests.log" >&2; exit 1; }
step "all tests passed"
