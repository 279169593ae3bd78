#!/usr/bin/env bash
# Cross-builds the engine (no Qt, no command-line tool) and its tests for 64-bit Windows with
# mingw-w64, then runs the tests under wine through ctest. Fails when a test fails.
#
# Everything lives in build-windows/: GoogleTest built once from Debian's sources with the same
# toolchain (googletest/), the project (project/) and a fresh wine prefix (wineprefix/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64.cmake

for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver cmake ninja; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows-check: $tool not found (scripts/install-deps.sh installs mingw-w64, wine and wine64)" >&2
    exit 1
  fi
done
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "windows-check: /usr/src/googletest missing (package googletest)" >&2
  exit 1
fi

mkdir -p "$out"
export WINEPREFIX=$out/wineprefix
export WINEDEBUG=-all
export WINEARCH=win64
# No desktop integration, no Mono or Gecko prompts: a console-only prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=

stop_wineserver() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT

# A fresh prefix each run: nothing from an earlier run can leak into this one.
rm -rf "$WINEPREFIX"
echo "windows-check: creating wine prefix"
wineboot -i >/dev/null 2>&1 || true
wineserver -w || true

gtest_prefix=$out/googletest/install
if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "windows-check: building GoogleTest"
  cmake -S /usr/src/googletest -B "$out/googletest/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$out/googletest/build" -j "$jobs" >/dev/null
  cmake --install "$out/googletest/build" >/dev/null
fi

# Header-only libraries the tests use, seen through a folder of their own: the host's
# /usr/include as a whole must not mix into a Windows build.
mkdir -p "$out/host-headers"
for lib in nlohmann CLI; do
  if [ -d "/usr/include/$lib" ]; then ln -sfn "/usr/include/$lib" "$out/host-headers/$lib"; fi
done

echo "windows-check: building the engine and its tests"
cmake -S "$root" -B "$out/project" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" \
  -DCMAKE_CXX_FLAGS="-isystem $out/host-headers" \
  -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" \
  -DTARNVIK_CLI=OFF -DTARNVIK_DESKTOP=OFF -DTARNVIK_TESTS=ON >/dev/null
cmake --build "$out/project" -j "$jobs"

# Tests left out here, each group for a reason that is not about the code under test. They are
# named in the output so that nothing disappears silently.
left_out=(
  # POSIX file-system behaviour: they make symbolic links (std::filesystem cannot on mingw-w64)
  # or expect "/" in resolved paths.
  'TargetPathValidation\.(ResolvesDirectoriesButNotAFinalLink|UnresolvablePaths|DevicesAreRefused)'
  'TargetPathValidation\.(AllowedRootComparedByWholeComponents|Utf8NamesSurviveResolution)'
  'FileTargetTest\.PlantedLinksAndNonFilesAreNeverWritten'
  'RenameWithoutReplace\.NeverReplacesOrFollowsALink'
  'ClonerTest\.ReplacesAnExistingImageButNotAPlantedLinkTarget'
  'RecoveryFolder\.(MapsDiskPathsToSafeFreshFolders|MergesFoldersOfAnEarlierRunOnly)'
  'SameDriveGuard\.TheSourceUnderAnyNameIsRefused'
  'CloneJobTest\.RefusesTheSourceAndAMissingSource'
  # They compare a file written in text mode with "\n" line ends; Windows writes "\r\n".
  'DeepScanCheckpoint\.(ARunLeavesTheRecordOfItsSweep|ACancelledRunIsContinuedByTheNextRun)'
  'DeepScanCheckpoint\.(WritingReplacesTheFileWhole|CarvesWriteAtMostOncePerSecond)'
  # Command-line tests: this build has no tarnvik tool.
  '[A-Za-z]*Command\.[A-Za-z]+'
)
exclude="^($(IFS='|'; echo "${left_out[*]}"))\$"

cd "$out/project"
echo "windows-check: left out under wine:"
ctest -N -R "$exclude" | sed -n 's/^ *Test *#[0-9]*: /  /p'
echo "windows-check: running the tests under wine"
ctest -j "$jobs" --output-on-failure --timeout 600 -E "$exclude"
