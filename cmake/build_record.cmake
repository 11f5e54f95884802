# A build tree's record of what goes into its programs from outside the
# repository: its compilers' versions and the Debian packages whose headers,
# libraries and start-up objects they take (scripts/packages.sh record),
# kept in the tree as system-packages.txt.
#
# Why: apt upgrades libc6-dev or zlib1g-dev when it installs other packages,
# and dpkg gives the new headers and archives the package's own file times,
# older than the tree's objects. Neither Ninja nor CMake then sees anything
# to do, and the tree keeps programs built against libraries no longer on
# the machine. A tree whose record differs from the machine is configured
# and built again from nothing with CMake's own --fresh, which leaves the
# tree's other files (a test's output, the page's browser drivers) alone.
#
# Included by CMakeLists.txt where a preset names the tree (SAVEDUMP_TREE):
# each configure records the machine; one that is not fresh, of a tree whose
# record differs, stops and names the command. Run as a script, it only
# tells, for scripts/configure.sh, which then configures with --fresh:
#   cmake -DSAVEDUMP_TREE=PRESET -P cmake/build_record.cmake
# ends with status 0 where build/PRESET is current (or has no record yet),
# else names what changed, an indented line each, and fails.

set(savedump_root ${CMAKE_CURRENT_LIST_DIR}/..)

# What the tree's programs would be built with now.
function(savedump_machine_record out tree)
  execute_process(COMMAND bash ${savedump_root}/scripts/packages.sh record ${tree}
                  OUTPUT_VARIABLE record ERROR_VARIABLE said RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "scripts/packages.sh could not tell what build/${tree} is built with: ${said}")
  endif()
  set(${out} "${record}" PARENT_SCOPE)
endfunction()

# The lines of the record `before` that `now` no longer holds, one an
# indented line each. A package installed since (the tests' frameworks,
# after a build of the program alone) makes nothing the tree built stale:
# "not installed", or dpkg's word for a package it had never heard of, is
# no change.
function(savedump_record_changes out before now)
  set(changed "")
  string(REPLACE "\n" ";" lines "${before}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES ": not installed$" OR line MATCHES "^dpkg-query: no packages found")
      continue()
    endif()
    string(FIND "\n${now}" "\n${line}\n" at)
    if(at EQUAL -1)
      string(APPEND changed "  ${line}\n")
    endif()
  endforeach()
  set(${out} "${changed}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  set(record ${savedump_root}/build/${SAVEDUMP_TREE}/system-packages.txt)
  if(NOT EXISTS ${savedump_root}/build/${SAVEDUMP_TREE}/CMakeCache.txt OR NOT EXISTS ${record})
    return()
  endif()
  file(READ ${record} before)
  savedump_machine_record(now ${SAVEDUMP_TREE})
  savedump_record_changes(changed "${before}" "${now}")
  if(changed)
    message(NOTICE "${changed}")
    message(FATAL_ERROR "build/${SAVEDUMP_TREE} was built with what this machine no longer has")
  endif()
  return()
endif()

set(record ${CMAKE_BINARY_DIR}/system-packages.txt)
savedump_machine_record(now ${SAVEDUMP_TREE})
set(before "")
if(EXISTS ${record})
  file(READ ${record} before)
endif()
savedump_record_changes(changed "${before}" "${now}")
# A configure that starts from nothing (the first, or --fresh) finds no
# cache of the last one: the build follows it from nothing too (--fresh
# takes CMakeFiles/, where the objects are, with it).
if(changed AND EXISTS ${CMAKE_BINARY_DIR}/CMakeCache.txt)
  message(FATAL_ERROR "${CMAKE_BINARY_DIR} was built with what this machine no longer has:\n${changed}"
                      "Neither CMake nor Ninja sees such a change by itself. Configure and build it again from "
                      "nothing: cmake --workflow --preset ${SAVEDUMP_TREE} --fresh (scripts/configure.sh does so "
                      "by itself, with the arguments it is given).")
endif()
if(changed)
  message(STATUS "Configured from nothing for what this machine has now")
endif()
if(NOT before STREQUAL now)
  file(WRITE ${record} "${now}")
endif()
