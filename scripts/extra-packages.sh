# The Debian packages the project's own checks use beyond what the Linux
# build and its tests need (debian/control's Build-Depends, which
# scripts/build-depends.sh reads), each listed once, here:
# scripts/install-deps.sh installs them, and scripts/configure.sh records
# those that go into a build tree's programs. Sourced, not run.

# The sanitizer suites and the style checks. The sanitizers' runtime is
# clang's own version's (libclang-rt-14-dev on Debian 12, -19- on 13), added
# once clang is there to tell it.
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
