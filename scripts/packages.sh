#!/usr/bin/env bash
# The Debian packages the project builds, tests and packages with, listed
# once, here. What the Linux build and its tests need is debian/control's
# Build-Depends, which Debian's own tools read too (dpkg-buildpackage,
# apt-get build-dep, autopkgtest's @builddeps@): it is read from there, the
# test frameworks being those marked <!nocheck>. What the project's own
# checks add is listed below. scripts/install-deps.sh installs them; each
# build tree records the versions of those that go into its programs
# (cmake/build_record.cmake), so that it is built again when they change.
#   scripts/packages.sh tests         the packages only the tests need, a name a line
#   scripts/packages.sh record TREE   what TREE's programs are built with on this
#                                     machine now: its compilers' own word on their
#                                     version and its packages' versions
# Sourced, it only defines the lists.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# debian/control's Build-Depends, a name each: versions, architectures and
# build profiles left out; debhelper-compat is debhelper's. With --tests,
# only those the tests need.
build_depends() {
  awk '
    /^Build-Depends:/ { field = 1; sub(/^Build-Depends:/, ""); print; next }
    field && /^[ \t]/ { print; next }
    { field = 0 }
  ' debian/control | tr ',' '\n' | sed -E 's/^[[:space:]]+//; s/[[:space:]]+$//; /^$/d' |
    if [[ ${1:-} == --tests ]]; then grep -F '<!nocheck>'; else cat; fi |
    sed -E 's/[[:space:]]*[(<[].*//; s/^debhelper-compat$/debhelper/'
}
mapfile -t build_depends < <(build_depends)
mapfile -t tests_only < <(build_depends --tests)
without() { # NAME LIST...: the list without NAME
  local name=$1 package
  shift
  for package in "$@"; do [[ $package == "$name" ]] || echo "$package"; done
}
# The Linux tree and its tests: all but debhelper, which only builds the .deb.
mapfile -t linux < <(without debhelper g++ "${build_depends[@]}")
# The packages alone: all but what only the tests need; the program alone,
# that less debhelper.
mapfile -t packing < <(printf '%s\n' g++ "${build_depends[@]}" | grep -vxF -f <(printf '%s\n' "${tests_only[@]}"))
mapfile -t program < <(without debhelper "${packing[@]}")

# The sanitizer suites and the style checks. The sanitizers' runtime is
# clang's own version's (libclang-rt-14-dev on Debian 12, -19- on 13), added
# by install-deps.sh once clang is there to tell it.
checks=(clang clang-format clang-tidy)
# The Windows program players run: the cross compiler, and what goes into
# the program with it.
cross_libraries=(libz-mingw-w64-dev)
cross=(g++-mingw-w64-i686 "${cross_libraries[@]}")
# What scripts/package.sh packs with (debhelper comes with the Build-Depends).
release=(zip unzip dpkg-dev file)
# The Windows suites (the 64-bit unit tests, Wine, and qemu and a 32-bit gcc
# for kernels that run no 32-bit programs), the double-click rows' virtual
# display and a font with Japanese characters for its windows to draw, and
# the package checks.
windows=(g++-mingw-w64-x86-64 wine wine32:i386 wine64 qemu-user-static gcc-multilib xvfb x11-utils x11-apps
  fonts-droid-fallback lintian man-db)
# hardening-check alone, of devscripts, without its sixty recommends.
bare=(devscripts)
# The page: Debian's Emscripten, what fetches and unpacks Debian's source of
# zlib for it (dpkg-dev), and what makes the page of its parts (python3).
web=(cmake ninja-build emscripten dpkg-dev python3)
# The page's tests: the three engines players use, as Debian has them
# (Chromium; Firefox's ESR; WebKitGTK, whose driver runs under a virtual
# display), driven from Node.js (the machine's own where it has one; its
# npm installs the drivers).
browser=(chromium firefox-esr webkit2gtk-driver xvfb)
# What bench/compare.sh measures with.
bench=(hyperfine valgrind time python3)

# Each tree's compilers, and the packages whose compilers, headers, static
# libraries and start-up objects go into its programs: the Build-Depends
# (the test frameworks among them), the C library's and the compiler's own,
# named by the version this system has (g++ 12 and clang 14 on Debian 12,
# 14 and 19 on Debian 13); for the cross trees the cross compiler's own,
# what goes into the Windows programs with it, and the test framework whose
# sources (/usr/src/googletest) the test trees compile; for the page,
# Emscripten and the LLVM it runs.
tree_build() { # TREE: sets compilers and tree_packages
  local v
  major() { "$1" -dumpversion 2>/dev/null | cut -d. -f1; }
  native() { echo binutils "binutils-$(g++ -dumpmachine 2>/dev/null | tr _ -)" libc6-dev linux-libc-dev "${build_depends[@]}"; }
  gnu() { v=$(major g++); echo "g++-$v gcc-$v cpp-$v libstdc++-$v-dev libgcc-$v-dev"; }
  llvm() { v=$(major clang); echo "clang-$v libclang-common-$v-dev libclang-rt-$v-dev llvm-$v"; }
  mingw() { # ARCH THREADS
    echo "g++-mingw-w64-$1-$2 gcc-mingw-w64-$1-$2 gcc-mingw-w64-$1-$2-runtime mingw-w64-$1-dev mingw-w64-common"
    echo "binutils-mingw-w64-$1 ${cross_libraries[*]} googletest"
  }
  emscripten() {
    echo "emscripten binaryen node-acorn"
    dpkg-query -W -f='${Depends}' emscripten 2>/dev/null | grep -oE '\b(clang|lld|llvm)-[0-9]+\b' || true
  }
  case "$1" in
    linux) compilers=(g++); read -ra tree_packages <<<"$(gnu) $(native)" ;;
    linux-shared) compilers=(g++); read -ra tree_packages <<<"$(gnu) dpkg-dev $(native)" ;;
    sanitize) compilers=(clang++); read -ra tree_packages <<<"$(llvm) $(gnu) $(native)" ;;
    windows) compilers=(i686-w64-mingw32-g++-win32); read -ra tree_packages <<<"$(mingw i686 win32 | tr '\n' ' ')" ;;
    windows-tests) compilers=(i686-w64-mingw32-g++-posix); read -ra tree_packages <<<"$(mingw i686 posix | tr '\n' ' ')" ;;
    windows64) compilers=(x86_64-w64-mingw32-g++-posix); read -ra tree_packages <<<"$(mingw x86-64 posix | tr '\n' ' ')" ;;
    web) compilers=(em++); read -ra tree_packages <<<"$(emscripten | tr '\n' ' ')" ;;
    *) echo "packages.sh: no such tree: $1" >&2; return 2 ;;
  esac
}

# The flags debian/rules builds the Debian package's program with,
# dpkg-buildflags' (the preprocessor's added to the compiler's, as debhelper
# does for CMake), set and exported as CXXFLAGS and LDFLAGS:
# scripts/configure.sh gives them to the linux-shared tree, so that the
# program the tests run is the one the .deb ships.
debian_flags() {
  eval "$(make -s -f debian/rules print-buildflags)"
  export CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
}

# The tree's record: each compiler's own word on its version, and the
# installed version of each package ("not installed" counts too; a package
# dpkg has never heard of is named in dpkg-query's own complaint); for the
# Debian package's tree, the flags too.
record() { # TREE
  local compiler
  tree_build "$1"
  for compiler in "${compilers[@]}"; do
    printf 'compiler %s: %s\n' "$compiler" "$("$compiler" --version 2>/dev/null | head -n 1 || echo 'not found')"
  done
  { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' "${tree_packages[@]}" 2>&1 || true; } |
    awk '/^dpkg-query/ { print; next } { print "package " $2 ": " ($1 == "ii" ? $3 : "not installed") }' | LC_ALL=C sort
  [[ $1 != linux-shared ]] || (debian_flags && echo "flags: CXXFLAGS=$CXXFLAGS LDFLAGS=$LDFLAGS")
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  case "${1:-}" in
    tests) printf '%s\n' "${tests_only[@]}" ;;
    record) record "$2" ;;
    *) echo "usage: $0 tests | record TREE" >&2; exit 2 ;;
  esac
fi
