#!/usr/bin/env bash
# Builds and runs every test, installing what is missing first: the Linux
# build with its unit and end-to-end tests, the Windows builds with theirs
# under Wine, and the Linux suites under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows

# The program players run: the 32-bit Windows build.
cmake --preset windows
cmake --build --preset windows

# Wine runs 32-bit programs only where the kernel runs 32-bit Linux programs.
# Elsewhere the same Windows sources, built for 64 bits, stand in for it under
# Wine, and the 32-bit program is checked by its format alone.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  windows_test=windows
  wine_loader=/usr/lib/wine/wine
else
  windows_test=windows64
  wine_loader=/usr/lib/wine/wine64
  echo "NOTE: this kernel runs no 32-bit programs; the Windows tests run on the 64-bit build" >&2
  cmake --preset windows64
  cmake --build --preset windows64
fi

# One quiet Wine prefix for all Windows tests, with its server started here
# and not by a test: a server started by a test would hold that test's output
# pipes open.
export WINEPREFIX="$PWD/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true  # one may run already
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The first program of a Wine session starts Wine's services, which stay
# while the server does: start them here, away from any test's output.
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  "$wine_loader" wineboot -i </dev/null >/dev/null 2>&1
else
  "$wine_loader" wineboot </dev/null >/dev/null 2>&1
fi

cmake --preset linux -DSAVEDUMP_WINDOWS_BUILDS="$PWD/build/$windows_test" \
  -DSAVEDUMP_SHIPPED_EXE="$PWD/build/windows/savedump.exe"
cmake --build --preset linux
ctest --preset linux
scripts/check-style.sh
ctest --preset "$windows_test"

# The unit and end-to-end suites again, with AddressSanitizer (leaks
# included) and UndefinedBehaviorSanitizer; any finding fails the run.
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize
