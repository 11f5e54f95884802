#!/usr/bin/env bash
# Configures one build tree from its preset, from nothing when the tree was
# built with other compilers or system packages than the machine has now.
#   scripts/configure.sh PRESET [CMAKE ARGUMENTS...]
#   scripts/configure.sh --check PRESET      only tells: status 0 when the tree's
#                                            record matches the machine, else 1
#
# Why: apt upgrades libc6-dev or zlib1g-dev when it installs other packages,
# and dpkg gives the new headers and archives the package's own file times,
# older than the tree's objects. Neither Ninja nor CMake then sees anything to
# do, and the tree keeps programs linked against libraries no longer on the
# machine. So each tree records what went into its programs from outside the
# repository (build/PRESET/system-packages.txt), and a tree whose record
# differs from the machine is removed and configured again.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
[[ "${1:-}" != --check ]] || { check=1; shift; }
preset=$1
shift
tree=build/$preset
record=$tree/system-packages.txt

# The packages whose compilers, headers, static libraries and start-up objects
# go into each tree's programs: the Build-Depends of debian/control (the
# test frameworks among them), the C library's, and the compiler's own, named
# by the version this system has (g++ 12 and clang 14 on Debian 12, 14 and
# 19 on Debian 13).
mapfile -t build_depends < <(scripts/build-depends.sh)
native=(binutils "binutils-$(g++ -dumpmachine | tr _ -)" libc6-dev linux-libc-dev "${build_depends[@]}")
major() { "$1" -dumpversion 2>/dev/null | cut -d. -f1; }
gnu() { local v; v=$(major g++); echo "g++-$v gcc-$v cpp-$v libstdc++-$v-dev libgcc-$v-dev"; }
llvm() { local v; v=$(major clang); echo "clang-$v libclang-common-$v-dev libclang-rt-$v-dev llvm-$v"; }
# The cross trees: the cross compiler's own packages, what goes into the
# Windows programs with it, and the test framework whose sources
# (/usr/src/googletest) the test trees compile.
source scripts/extra-packages.sh
mingw() { # ARCH THREADS
  echo "g++-mingw-w64-$1-$2 gcc-mingw-w64-$1-$2 gcc-mingw-w64-$1-$2-runtime mingw-w64-$1-dev mingw-w64-common"
  echo "binutils-mingw-w64-$1 ${cross_libraries[*]} googletest"
}
# The page's tree: Emscripten and the LLVM it runs (named by version).
emscripten() {
  echo "emscripten binaryen node-acorn"
  dpkg-query -W -f='${Depends}' emscripten 2>/dev/null | grep -oE '\b(clang|lld|llvm)-[0-9]+\b' || true
}
case "$preset" in
  linux) compilers=(g++); read -ra packages <<<"$(gnu) ${native[*]}" ;;
  linux-shared) compilers=(g++); read -ra packages <<<"$(gnu) dpkg-dev ${native[*]}" ;;
  sanitize) compilers=(clang++); read -ra packages <<<"$(llvm) $(gnu) ${native[*]}" ;;
  windows) compilers=(i686-w64-mingw32-g++-win32); read -ra packages <<<"$(mingw i686 win32 | tr '\n' ' ')" ;;
  windows-tests) compilers=(i686-w64-mingw32-g++-posix); read -ra packages <<<"$(mingw i686 posix | tr '\n' ' ')" ;;
  windows64) compilers=(x86_64-w64-mingw32-g++-posix); read -ra packages <<<"$(mingw x86-64 posix | tr '\n' ' ')" ;;
  web) compilers=(em++); read -ra packages <<<"$(emscripten | tr '\n' ' ')" ;;
  *) echo "configure.sh: no such preset: $preset" >&2; exit 2 ;;
esac

# What the machine has now: each compiler's own word on its version, and the
# installed version of each package ("not installed" counts too).
current() {
  local compiler
  for compiler in "${compilers[@]}"; do
    printf 'compiler %s: %s\n' "$compiler" "$("$compiler" --version 2>/dev/null | head -n 1 || echo 'not found')"
  done
  # A package dpkg has never heard of is named in dpkg-query's own complaint.
  { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' "${packages[@]}" 2>&1 || true; } |
    awk '/^dpkg-query/ { print; next } { print "package " $2 ": " ($1 == "ii" ? $3 : "not installed") }' | LC_ALL=C sort
}
now=$(current)

# The Debian package's program is built by debian/rules with the flags
# dpkg-buildflags gives it, the preprocessor's added to the compiler's as
# debhelper does for CMake; this tree gets the same, so that the program the
# tests run is the one the .deb ships (the release check compares them).
if [[ $preset == linux-shared ]]; then
  eval "$(make -s -f debian/rules print-buildflags)"
  export CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
  now+=$'\n'"flags: CXXFLAGS=$CXXFLAGS LDFLAGS=$LDFLAGS"
fi
if [[ $check -eq 1 ]]; then
  [[ -f $tree/CMakeCache.txt && "$(cat "$record" 2>/dev/null)" == "$now" ]]
  exit
fi

# A tree with no record was configured by its preset alone (cmake --workflow,
# say): it is taken as built with what the machine has now where no package
# of its list was installed or upgraded since the tree was first configured
# (dpkg touches a package's file list when it unpacks it).
changed_since() { # FILE: whether a package of the list was unpacked after FILE was made
  local package list
  for package in "${packages[@]}"; do
    for list in /var/lib/dpkg/info/"$package".list /var/lib/dpkg/info/"$package":*.list; do
      [[ ! $list -nt $1 ]] || return 0
    done
  done
  return 1
}
if [[ -f $tree/CMakeCache.txt && ! -f $record ]]; then
  first=$(ls -tr "$tree"/CMakeFiles/*/CMakeSystem.cmake 2>/dev/null | head -n 1)
  if [[ -n $first ]] && ! changed_since "$first"; then
    printf '%s\n' "$now" >"$record"
  fi
fi
# A package installed since (the tests' frameworks, after a build of the
# program alone) makes nothing the tree built stale: a record that differs
# from the machine only so (where it says "not installed", or dpkg-query's
# word for a package it had never heard of) is brought up to date.
if [[ -f $record ]] && [[ -z "$(comm -23 <(grep -v -e ': not installed$' -e '^dpkg-query: no packages found' "$record" |
  LC_ALL=C sort) <(LC_ALL=C sort <<<"$now"))" ]]; then
  printf '%s\n' "$now" >"$record"
fi
if [[ -f $tree/CMakeCache.txt ]] && [[ "$(cat "$record" 2>/dev/null)" != "$now" ]]; then
  echo "$tree was built with other system packages: configuring it again" >&2
  rm -rf "$tree"
fi
cmake --preset "$preset" "$@" >/dev/null
printf '%s\n' "$now" >"$record"
