# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads, so std::thread
# works). Programs link the mingw runtime as DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1),
# as the Qt DLLs do: one runtime in the process, shared by Qt and the program. The build copies
# them beside the programs (cmake/WindowsRuntime.cmake); wine finds them there or through
# WINEPATH.
#
# TARNVIK_QT_MINGW_PREFIX names a Qt built for this target (scripts/build-qt-mingw.sh); the
# Linux Qt of the build machine gives the host tools (moc, rcc, uic).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNVIK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNVIK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNVIK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNVIK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNVIK_MINGW_PREFIX})
if(TARNVIK_QT_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TARNVIK_QT_MINGW_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${TARNVIK_QT_MINGW_PREFIX})
  if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr)
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test discovery and ctest run the .exe files through wine.
find_program(TARNVIK_WINE wine)
if(TARNVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNVIK_WINE})
endif()
