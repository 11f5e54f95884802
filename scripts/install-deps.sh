#!/usr/bin/env bash
# Installs the Debian packages the build needs, if any is missing.
#   scripts/install-deps.sh program    the Linux program alone: the compiler,
#                                      CMake, Ninja and zlib
#   scripts/install-deps.sh            the Linux build and its tests
#   scripts/install-deps.sh checks     also clang, for the sanitizer suites and
#                                      the style checks
#   scripts/install-deps.sh windows    all of the above, and the MinGW-w64 cross build, Wine (with
#                                      qemu-i386 and a 32-bit gcc for kernels
#                                      that run no 32-bit programs), a virtual
#                                      display for the double-click rows, and
#                                      what the package checks use; the page,
#                                      and the browser and Node.js its tests use
#   scripts/install-deps.sh web        the page alone (cmake --workflow --preset web)
#   scripts/install-deps.sh package    what scripts/package.sh needs (no Wine)
#   scripts/install-deps.sh bench      the Linux build and what bench/compare.sh
#                                      measures with
#
# The lists are scripts/packages.sh's: debian/control's Build-Depends (what
# the Linux build and its tests need) and what the project's own checks add.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

case "${1:-}" in
  program) packages=("${program[@]}") ;;
  '') packages=("${linux[@]}") ;;
  checks) packages=("${linux[@]}" "${checks[@]}") ;;
  windows) packages=("${build_depends[@]}" g++ "${checks[@]}" "${cross[@]}" "${release[@]}" "${windows[@]}") ;;
  web) packages=("${web[@]}") ;;
  package) packages=("${packing[@]}" "${cross[@]}" "${release[@]}") ;;
  bench) packages=("${linux[@]}" "${bench[@]}") ;;
  *) echo "install-deps.sh: no such set: $1" >&2; exit 2 ;;
esac

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
updated=false
install_missing() { # [--no-install-recommends] PACKAGES...
  local options=() missing=() package
  [[ "$1" != --no-install-recommends ]] || { options=("$1"); shift; }
  for package in "$@"; do
    if [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]]; then
      missing+=("$package")
    fi
  done
  [[ ${#missing[@]} -gt 0 ]] || return 0
  echo "Installing: ${missing[*]}" >&2
  if [[ " ${missing[*]} " == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
    updated=false
  fi
  $updated || { "${sudo[@]}" apt-get update -qq && updated=true; }
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${options[@]}" "${missing[@]}" >&2
}

# The program alone takes no recommends: the compiler's (the C library's
# development tools, manual pages) add some fifty packages it never uses.
# Nor does the page: Emscripten's recommends are for its own tools.
if [[ "${1:-}" == program || "${1:-}" == web ]]; then
  install_missing --no-install-recommends "${packages[@]}"
else
  install_missing "${packages[@]}"
fi
[[ "${1:-}" != windows ]] || install_missing --no-install-recommends "${bare[@]}"
if [[ "${1:-}" == windows || "${1:-}" == package ]]; then
  install_missing --no-install-recommends "${web[@]}"
fi
if [[ "${1:-}" == windows ]]; then
  install_missing "${browser[@]}"
  # Node.js and npm: Debian's where the machine has none of its own.
  command -v node >/dev/null || install_missing --no-install-recommends nodejs
  command -v npm >/dev/null || install_missing --no-install-recommends npm
fi
if [[ " ${packages[*]} " == *" clang "* ]]; then
  install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
fi
