# Shared part of the MinGW-w64 cross builds; the including file sets
# SAVEDUMP_MINGW_TRIPLE and SAVEDUMP_MINGW_THREADS first.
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

# Tests run under Wine, through the tests' one Wine command, which picks the
# loader, makes the prefix and runs it all on any kernel.
get_filename_component(SAVEDUMP_RUN_WINE "${CMAKE_CURRENT_LIST_DIR}/../tests/wine/run-wine.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SAVEDUMP_RUN_WINE})
