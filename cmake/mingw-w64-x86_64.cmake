# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads flavour). The programs
# built with it run under Wine in the native tree's tests (tests/windows/).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
# GoogleTest enables C as well.
find_program(CMAKE_C_COMPILER NAMES ${mingw_triplet}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${mingw_triplet}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${mingw_triplet}-windres)

# Libraries and package files come from the MinGW sysroot only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Hardened as this toolchain allows (docs/windows.md): a stack protector and the checked forms of
# the C library's string and memory functions. Both need libssp, which the compiler driver links
# only when it sees the option, so they are compile flags that reach the link line as well.
set(CMAKE_C_FLAGS_INIT "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
set(CMAKE_CXX_FLAGS_INIT "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
# The plugin is copied onto machines that have no MinGW runtime DLLs: link libstdc++, libgcc,
# libssp and winpthread into every executable. Address-space randomisation (a relocatable image
# at a 64-bit address) and DEP, stated rather than left to the linker's defaults.
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-static -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat")

# The tree's Windows programs run under Wine, in the tree's own prefix (cmake/Wine.cmake), through
# cmake/wine-run.sh, which makes the prefix and starts its server when they are not there yet:
# CTest lists and runs the test programs through this emulator.
include("${CMAKE_CURRENT_LIST_DIR}/Wine.cmake")
orvanta_wine_prefix("${CMAKE_BINARY_DIR}" prefix)
set(ORVANTA_WINEPREFIX "${prefix}" CACHE PATH "Wine prefix of the tree's programs")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env "WINEPREFIX=${ORVANTA_WINEPREFIX}"
  ${ORVANTA_WINE_ENVIRONMENT} /bin/sh "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" "${ORVANTA_WINE}")
