# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads flavour). The programs
# built with it run under Wine in the native tree's tests (tests/windows/).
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
