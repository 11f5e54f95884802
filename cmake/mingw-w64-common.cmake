# Shared part of the MinGW-w64 cross builds; the including file sets
# SAVEDUMP_MINGW_TRIPLE, SAVEDUMP_MINGW_THREADS and SAVEDUMP_WINE_LOADER first.
#
# The thread model decides which Windows the program loads on: the win32
# model's runtime calls only what every Windows from XP on has, while the
# posix model links the winpthreads runtime, which imports GetTickCount64
# (Vista and later). GoogleTest needs std::mutex, which g++ 12 has only in the
# posix model, so the shipped program is built with win32 and the unit tests
# with posix, in separate trees.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${SAVEDUMP_MINGW_TRIPLE}-gcc-${SAVEDUMP_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${SAVEDUMP_MINGW_TRIPLE}-g++-${SAVEDUMP_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${SAVEDUMP_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SAVEDUMP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib goes into the .exe, not beside it.
set(ZLIB_USE_STATIC_LIBS ON)

# Tests run under Wine, quietly but for a start-up that fails for want of
# address space (err+virtual), in one prefix inside the build folder, which
# the tests' Wine command makes and starts a server for on first use.
# tests/wine/run-wine.sh runs the loader on any kernel: under qemu's user
# mode where the kernel runs no 32-bit programs.
get_filename_component(SAVEDUMP_WINEPREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/wineprefix" ABSOLUTE)
get_filename_component(SAVEDUMP_RUN_WINE "${CMAKE_CURRENT_LIST_DIR}/../tests/wine/run-wine.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all,err+virtual WINEPREFIX=${SAVEDUMP_WINEPREFIX} WINEDLLOVERRIDES=mscoree,mshtml=
    ${SAVEDUMP_RUN_WINE} ${SAVEDUMP_WINE_LOADER})
