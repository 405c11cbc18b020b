# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads flavour); the Windows
# programs built with it run under Wine, so ctest in the cross tree runs the Windows tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVANTA_MINGW_TRIPLET x86_64-w64-mingw32)
# GoogleTest enables C as well.
find_program(CMAKE_C_COMPILER NAMES ${ORVANTA_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ORVANTA_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ORVANTA_MINGW_TRIPLET}-windres)

# Libraries and package files come from the MinGW sysroot only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVANTA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The plugin is copied onto machines that have no MinGW runtime DLLs: link libstdc++, libgcc and
# winpthread into every executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine runs the Windows programs: tests, test discovery and everything ctest starts, through
# wine-run.sh, which keeps Wine's server up between them. Wine gets a prefix of its own inside
# the build tree and the environment of WineEnvironment.cmake. This cache variable is the one
# place the prefix is named: the windows-e2e tree's Wine tests and the scripts that end its server
# (wine-server.sh stop-tree) read it from this tree's cache.
find_program(ORVANTA_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ORVANTA_WINE)
  if(NOT DEFINED ORVANTA_WINEPREFIX)
    set(ORVANTA_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix for the tests")
  endif()
  include("${CMAKE_CURRENT_LIST_DIR}/WineEnvironment.cmake")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env "WINEPREFIX=${ORVANTA_WINEPREFIX}" ${ORVANTA_WINE_ENVIRONMENT}
      /bin/sh "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" "${ORVANTA_WINE}")
endif()
