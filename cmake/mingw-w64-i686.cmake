# The build players run: a 32-bit Windows console program that loads on
# every Windows from XP SP3 on.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(SAVEDUMP_MINGW_TRIPLE i686-w64-mingw32)
set(SAVEDUMP_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
