# Version details and application manifest of duoptix.exe, so that Explorer's
# Properties > Details shows what the file is and Windows runs it without an
# elevation prompt or compatibility shims. Included at the end of the
# top-level CMakeLists.txt, after the duoptix target exists.
if(WIN32)
  enable_language(RC)

  # The banner's notice line without the leading program name, which
  # Explorer already shows beside it as the product name.
  set(DUOPTIX_COPYRIGHT "(c) 2026 Tavrin. All rights reserved.")

  # The binary version has four numbers; project(VERSION 1.1) would leave
  # the later ones empty, and rc wants a number in each place.
  set(DUOPTIX_VERSION_NUMBERS "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(number "${PROJECT_VERSION_${part}}")
    if(number STREQUAL "")
      set(number 0)
    endif()
    list(APPEND DUOPTIX_VERSION_NUMBERS "${number}")
  endforeach()
  string(REPLACE ";" "," DUOPTIX_VERSION_NUMBERS "${DUOPTIX_VERSION_NUMBERS}")

  set(DUOPTIX_MANIFEST "${CMAKE_CURRENT_LIST_DIR}/duoptix.exe.manifest")
  set(duoptix_rc "${CMAKE_CURRENT_BINARY_DIR}/packaging/windows/duoptix.rc")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/duoptix.rc.in" "${duoptix_rc}" @ONLY)
  # The .rc names the manifest only inside a string, which no dependency
  # scan follows.
  set_property(SOURCE "${duoptix_rc}" APPEND PROPERTY OBJECT_DEPENDS "${DUOPTIX_MANIFEST}")
  target_sources(duoptix PRIVATE "${duoptix_rc}")

  if(MSVC)
    # The .rc already embeds the manifest; left alone, the linker (or CMake's
    # mt.exe step) would add its default one beside it or over it.
    target_link_options(duoptix PRIVATE /MANIFEST:NO)
  endif()
endif()
