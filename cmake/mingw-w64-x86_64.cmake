# The same Windows sources as a 64-bit program, so that the Win32 side can be
# run and tested under Wine on machines whose kernel runs no 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(SAVEDUMP_MINGW_TRIPLE x86_64-w64-mingw32)
set(SAVEDUMP_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
