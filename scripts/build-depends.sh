#!/usr/bin/env bash
# Prints the packages of debian/control's Build-Depends, a name a line:
# what the Linux build and its tests need, listed there once for Debian's
# tools (dpkg-buildpackage, apt-get build-dep, autopkgtest's @builddeps@)
# and for the project's scripts, which take it from here. Versions,
# architectures and build profiles are left out; debhelper-compat is
# debhelper's.
#   scripts/build-depends.sh          all of them
#   scripts/build-depends.sh --tests  those only the tests need (<!nocheck>)
set -euo pipefail
cd "$(dirname "$0")/.."
only_tests=false
[[ "${1:-}" != --tests ]] || only_tests=true
awk '
  /^Build-Depends:/ { field = 1; sub(/^Build-Depends:/, ""); print; next }
  field && /^[ \t]/ { print; next }
  { field = 0 }
' debian/control | tr ',' '\n' | sed -E 's/^[[:space:]]+//; s/[[:space:]]+$//; /^$/d' |
  if $only_tests; then grep -F '<!nocheck>'; else cat; fi |
  sed -E 's/[[:space:]]*[(<[].*//; s/^debhelper-compat$/debhelper/'
