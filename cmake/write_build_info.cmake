# Run by the duoptix_build_info target on every build, in script mode:
#   cmake -DSOURCE_DIR=<source tree> -DOUTPUT_DIR=<folder> -P write_build_info.cmake
# Writes, into OUTPUT_DIR:
#   build_commit.h     DUOPTIX_COMMIT, the first 12 hex digits of the commit
#                      HEAD names, or "" where the source tree is no git
#                      checkout of its own;
#   source_date_epoch  the time that time stamps inside the binaries take:
#                      SOURCE_DATE_EPOCH when it is set, else the commit's
#                      time, else nothing.
# A file is written only when its contents change, so a build at an
# unchanged HEAD recompiles and relinks nothing.

function(write_if_changed path contents)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL contents)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${contents}")
endfunction()

set(commit "")
set(commit_time "")
find_program(DUOPTIX_GIT git)
if(DUOPTIX_GIT)
  execute_process(COMMAND "${DUOPTIX_GIT}" rev-parse --show-toplevel
    WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE failed
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # A source tree unpacked inside some other checkout must not take that
  # checkout's commit for its own.
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(NOT failed AND top STREQUAL source)
    execute_process(COMMAND "${DUOPTIX_GIT}" log -1 --format=%H:%ct
      WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE failed
      OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND head MATCHES "^([0-9a-f]+):([0-9]+)$")
      string(SUBSTRING "${CMAKE_MATCH_1}" 0 12 commit)
      set(commit_time "${CMAKE_MATCH_2}")
    endif()
  endif()
endif()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  set(epoch "${commit_time}")
endif()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")
write_if_changed("${OUTPUT_DIR}/build_commit.h"
  "// Written at build time by cmake/write_build_info.cmake.\n#define DUOPTIX_COMMIT \"${commit}\"\n")
write_if_changed("${OUTPUT_DIR}/source_date_epoch" "${epoch}\n")
