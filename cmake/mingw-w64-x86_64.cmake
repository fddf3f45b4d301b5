# Cross build of the Windows executable with MinGW-w64 (Debian package
# g++-mingw-w64-x86-64): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DUOPTIX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DUOPTIX_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${DUOPTIX_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${DUOPTIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DUOPTIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The users run the .exe on a plain Windows: libgcc, libstdc++ and
# winpthread go inside it, so it needs no DLL that Windows lacks; symbols
# are stripped, as nobody debugs the shipped file.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s")
