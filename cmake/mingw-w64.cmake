# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads, so std::thread
# works), linking everything statically so the programs run under wine without DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNVIK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNVIK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNVIK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNVIK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNVIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test discovery and ctest run the .exe files through wine.
find_program(TARNVIK_WINE wine)
if(TARNVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNVIK_WINE})
endif()
