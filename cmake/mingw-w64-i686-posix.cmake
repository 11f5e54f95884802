# The Windows unit tests as a 32-bit program: GoogleTest needs the posix
# thread model, which the shipped program must not use.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(SAVEDUMP_MINGW_TRIPLE i686-w64-mingw32)
set(SAVEDUMP_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
