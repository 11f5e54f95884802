#!/usr/bin/env bash
# Installs the Debian packages the build needs, if any is missing.
#   scripts/install-deps.sh            the Linux build and its tests
#   scripts/install-deps.sh windows    also the MinGW-w64 cross build, Wine (with
#                                      qemu-i386 and a 32-bit gcc for kernels
#                                      that run no 32-bit programs), a virtual
#                                      display for the double-click rows, and
#                                      what the package checks use
#   scripts/install-deps.sh package    what scripts/package.sh needs (no Wine)
#   scripts/install-deps.sh bench      the Linux build and what bench/compare.sh
#                                      measures with
#
# What the Linux build and its tests need is debian/control's Build-Depends
# (scripts/build-depends.sh reads it) and the compiler; everything else the
# project's own checks use is listed here, once.
set -euo pipefail
cd "$(dirname "$0")/.."

# debhelper only builds the .deb: it is the release's.
mapfile -t linux < <(scripts/build-depends.sh | grep -vx debhelper)
linux+=(g++)
# The sanitizer suites and the style checks. The sanitizers' runtime is
# clang's own version's (libclang-rt-14-dev on Debian 12, -19- on 13),
# added once clang is there to tell it.
checks=(clang clang-format clang-tidy)
cross=(g++-mingw-w64-i686 libz-mingw-w64-dev)
release=(zip unzip dpkg-dev debhelper file)
windows=(g++-mingw-w64-x86-64 wine wine32:i386 wine64 qemu-user-static gcc-multilib xvfb xdotool x11-utils x11-apps
  lintian man-db)
# hardening-check alone, of devscripts: its recommends are another sixty.
bare=(devscripts)
case "${1:-}" in
  '') packages=("${linux[@]}" "${checks[@]}") ;;
  windows) packages=("${linux[@]}" "${checks[@]}" "${cross[@]}" "${release[@]}" "${windows[@]}") ;;
  package) packages=(cmake ninja-build g++ zlib1g-dev "${cross[@]}" "${release[@]}") ;;
  bench) packages=("${linux[@]}" hyperfine valgrind time python3) ;;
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

install_missing "${packages[@]}"
[[ "${1:-}" != windows ]] || install_missing --no-install-recommends "${bare[@]}"
if [[ " ${packages[*]} " == *" clang "* ]]; then
  install_missing "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
fi
