# zlib for the page's program: Debian's own source package of it, fetched
# once into the build tree when the tree is configured
# (scripts/zlib-source.sh, which needs dpkg-dev) and compiled with the page's
# compiler. Not a copy kept in the project, which would miss Debian's fixes,
# and not Emscripten's own port of zlib, which it downloads from the
# internet at the first link.
set(SAVEDUMP_ZLIB_FOLDER ${PROJECT_BINARY_DIR}/zlib)
if(NOT EXISTS ${SAVEDUMP_ZLIB_FOLDER}/version)
  message(STATUS "Fetching Debian's source of zlib")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/zlib-source.sh ${SAVEDUMP_ZLIB_FOLDER}
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "Debian's source of zlib could not be fetched (scripts/zlib-source.sh, above)")
  endif()
endif()
file(STRINGS ${SAVEDUMP_ZLIB_FOLDER}/version SAVEDUMP_ZLIB_VERSION)
message(STATUS "zlib for the page: Debian's ${SAVEDUMP_ZLIB_VERSION}")

enable_language(C)
set(source ${SAVEDUMP_ZLIB_FOLDER}/source)
# The library's own list of its sources; the link keeps what inflating uses.
add_library(savedump_zlib STATIC
  ${source}/adler32.c ${source}/compress.c ${source}/crc32.c ${source}/deflate.c ${source}/gzclose.c
  ${source}/gzlib.c ${source}/gzread.c ${source}/gzwrite.c ${source}/inflate.c ${source}/infback.c
  ${source}/inftrees.c ${source}/inffast.c ${source}/trees.c ${source}/uncompr.c ${source}/zutil.c)
target_include_directories(savedump_zlib SYSTEM PUBLIC ${source})
target_compile_definitions(savedump_zlib PRIVATE HAVE_UNISTD_H)
add_library(ZLIB::ZLIB ALIAS savedump_zlib)
