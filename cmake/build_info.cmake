# What a build knows about its source: the commit it was built from, for
# --version, and the time that time stamps in the binaries take. Looked up
# anew on every build, not at configure time, so that a build after HEAD
# moved never names the commit before; the generated files change only
# when their contents do. Included after the duoptix target exists.
set(DUOPTIX_BUILD_INFO "${PROJECT_BINARY_DIR}/build_info")
add_custom_target(duoptix_build_info
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "-DOUTPUT_DIR=${DUOPTIX_BUILD_INFO}"
    -P "${CMAKE_CURRENT_LIST_DIR}/write_build_info.cmake"
  BYPRODUCTS "${DUOPTIX_BUILD_INFO}/build_commit.h"
    "${DUOPTIX_BUILD_INFO}/source_date_epoch"
  VERBATIM)
add_dependencies(duoptix_console duoptix_build_info)
target_include_directories(duoptix_console PRIVATE "${DUOPTIX_BUILD_INFO}")

# MinGW's ld writes the moment of linking into the PE header unless
# SOURCE_DATE_EPOCH says otherwise; the link of duoptix.exe is run with it
# set, and redone when it changes.
if(WIN32 AND NOT MSVC)
  set_property(TARGET duoptix PROPERTY RULE_LAUNCH_LINK
    "sh \"${CMAKE_CURRENT_LIST_DIR}/link_at_source_date.sh\" \"${DUOPTIX_BUILD_INFO}/source_date_epoch\"")
  set_property(TARGET duoptix APPEND PROPERTY LINK_DEPENDS
    "${DUOPTIX_BUILD_INFO}/source_date_epoch")
endif()
