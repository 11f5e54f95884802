#!/usr/bin/env bash
# Installs the Debian packages the build needs, if any is missing.
#   scripts/install-deps.sh            the native build and its tests
#   scripts/install-deps.sh windows    also the MinGW-w64 cross build, Wine (with
#                                      qemu-i386 and a 32-bit gcc for kernels
#                                      that run no 32-bit programs), a virtual
#                                      display for the double-click rows, and
#                                      what the package checks use
#   scripts/install-deps.sh package    what scripts/package.sh needs (no Wine)
#   scripts/install-deps.sh bench      the native build and what bench/compare.sh
#                                      measures with
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format clang-tidy zlib1g-dev libgtest-dev libgmock-dev googletest libbenchmark-dev locales libc-l10n strace)
packaging=(g++-mingw-w64-i686 libz-mingw-w64-dev zip unzip dpkg dpkg-dev debhelper file)
case "${1:-}" in
  windows) packages+=("${packaging[@]}" g++-mingw-w64-x86-64 wine wine32:i386 wine64 locales lintian man-db qemu-user-static gcc-multilib
    xvfb xdotool x11-utils x11-apps) ;;
  package) packages=(cmake ninja-build g++ zlib1g-dev "${packaging[@]}") ;;
  bench) packages+=(hyperfine valgrind time python3) ;;
esac

missing=()
for package in "${packages[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]]; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
if [[ "${1:-}" == windows ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
