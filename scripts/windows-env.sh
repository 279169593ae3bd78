# What the Windows scripts share (windows-check.sh, windows-package.sh, screenshot.sh --wine):
# the tools, the Qt for mingw-w64, a fresh wine prefix, GoogleTest and the header-only
# libraries for the cross build, and the project's configuration. Sourced, not run.
#
# Sourced with root set: windows_out is the build folder (WINDOWS_BUILD_DIR, default
# build-windows), jobs the parallel jobs (JOBS, default all cores).
#
# windows_prepare OUT [tests] [PREFIX] sets TARNVIK_QT (the Qt folder), WINEPREFIX (a fresh
# OUT/PREFIX, default wineprefix), WINEPATH and the other wine variables; with "tests" it also
# builds GoogleTest into OUT/googletest.

windows_toolchain=$root/cmake/mingw-w64.cmake
windows_out=${WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${JOBS:-$(nproc)}

windows_prepare() {
  local out=$1 want_tests=${2:-} prefix=${3:-wineprefix}
  local tool
  for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver cmake ninja; do
    if ! command -v "$tool" >/dev/null; then
      echo "windows: $tool not found (scripts/install-deps.sh windows installs mingw-w64, wine and wine64)" >&2
      exit 1
    fi
  done
  mkdir -p "$out"
  TARNVIK_QT=$(JOBS=$jobs bash "$root/scripts/build-qt-mingw.sh" | tail -n 1)

  export WINEPREFIX=$out/$prefix
  export WINEDEBUG=-all
  export WINEARCH=win64
  # No desktop integration, no Mono or Gecko prompts: a console-only prefix.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # The DLLs the test programs load where they are, not copied beside each of them: Qt's (its
  # plugins are found from Qt6Core.dll's folder) and the mingw runtime. Wine sees the machine's
  # root as drive Z:.
  local dll dirs="Z:$TARNVIK_QT/bin"
  for dll in libstdc++-6.dll libwinpthread-1.dll; do
    dirs="$dirs;Z:$(dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")")"
  done
  export WINEPATH=$dirs
  # Wine passes no variable that starts with QT_, but makes one of each WINEQT_ variable. The
  # offscreen platform of the Qt tests finds its fonts in a folder only: DejaVu, as on Linux.
  if [ -d /usr/share/fonts/truetype/dejavu ]; then export WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/dejavu; fi
  trap windows_stop_wine EXIT

  # A fresh prefix each run: nothing from an earlier run can leak into this one.
  rm -rf "$WINEPREFIX"
  echo "windows: creating wine prefix"
  DISPLAY= wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
  # One server for the whole run (until windows_stop_wine), not one started for each program,
  # and wine's own services started here: they live as long as the server, and started by a
  # test they would hold its output open and ctest would wait for them.
  wineserver -p
  DISPLAY= wine cmd /c exit >/dev/null 2>&1 </dev/null || true

  # Header-only libraries seen through a prefix of their own, with their CMake files: the host's
  # /usr/include as a whole must not mix into a Windows build.
  local headers=$out/header-only lib
  mkdir -p "$headers/include" "$headers/share/cmake"
  for lib in nlohmann CLI; do
    if [ -d "/usr/include/$lib" ]; then ln -sfn "/usr/include/$lib" "$headers/include/$lib"; fi
  done
  for lib in CLI11 nlohmann_json; do
    if [ -d "/usr/share/cmake/$lib" ]; then ln -sfn "/usr/share/cmake/$lib" "$headers/share/cmake/$lib"; fi
  done

  windows_gtest=
  if [ "$want_tests" = tests ]; then
    if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
      echo "windows: /usr/src/googletest missing (package googletest)" >&2
      exit 1
    fi
    windows_gtest=$out/googletest/install
    if [ ! -f "$windows_gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
      echo "windows: building GoogleTest"
      cmake -S /usr/src/googletest -B "$out/googletest/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$windows_gtest" -Dgtest_disable_pthreads=OFF >/dev/null
      cmake --build "$out/googletest/build" -j "$jobs" >/dev/null
      cmake --install "$out/googletest/build" >/dev/null
    fi
  fi
  windows_headers=$headers
}

windows_stop_wine() { wineserver -k >/dev/null 2>&1 || true; }

# windows_configure BUILD_DIR [CMAKE OPTION...]: the project configured for Windows.
windows_check_options=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g0" -DTARNVIK_TESTS=ON)
windows_configure() {
  local dir=$1
  shift
  local gtest_option=()
  if [ -n "$windows_gtest" ]; then gtest_option=(-DGTest_DIR="$windows_gtest/lib/cmake/GTest"); fi
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
    -DTARNVIK_QT_MINGW_PREFIX="$TARNVIK_QT" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_CXX_FLAGS="-isystem $windows_headers/include" \
    -DCLI11_DIR="$windows_headers/share/cmake/CLI11" -Dnlohmann_json_DIR="$windows_headers/share/cmake/nlohmann_json" \
    "${gtest_option[@]}" "$@" >/dev/null
}

# windows_skipped_tests LAST_TEST_LOG: each test that skipped itself, with the reason it gave
# (GoogleTest prints the reason on the line after "Skipped").
windows_skipped_tests() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3 }
    /: Skipped$/ { getline reason; print "  " name ": " reason }
  ' "$1" | sort
}

# windows_linux_cli DIR: the Linux tarnvik, for comparing outputs. The main build's when there is
# one (it is brought up to date), otherwise a build of the tool alone in DIR.
windows_linux_cli() {
  local dir=$1 main=${BUILD_DIR:-$root/build}
  if [ -f "$main/build.ninja" ]; then
    cmake --build "$main" --target tarnvik -j "$jobs" >/dev/null
    echo "$main/cli/tarnvik"
    return
  fi
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" \
      -DTARNVIK_TESTS=OFF -DTARNVIK_DESKTOP=OFF >/dev/null
  fi
  cmake --build "$dir" --target tarnvik -j "$jobs" >/dev/null
  echo "$dir/cli/tarnvik"
}
