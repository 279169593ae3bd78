#!/usr/bin/env bash
# Cross-builds everything for 64-bit Windows with mingw-w64 (the engine, tarnvik.exe,
# tvdesktop.exe and every test program) against a Qt built from Debian's qtbase source
# (scripts/build-qt-mingw.sh, cached outside the checkout), then runs under wine, in a fresh
# prefix: the tests through ctest (the desktop's offscreen), and the listings of tarnvik.exe
# against those of the Linux tarnvik on the same images (tests/cli/compare-windows-listings.sh).
# Fails when a test fails. Tests that cannot run under wine are named with the reason.
#
# Everything lives in build-windows/: GoogleTest built once from Debian's sources with the same
# toolchain (googletest/), the project (project/) and the wine prefix (wineprefix/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=scripts/windows-env.sh
source "$root/scripts/windows-env.sh"
out=$windows_out
windows_prepare "$out" tests
export DISPLAY=  # console only: the Qt tests run offscreen

echo "windows-check: building the engine, the programs and their tests"
windows_configure "$out/project" "${windows_check_options[@]}"
cmake --build "$out/project" -j "$jobs"

# Tests left out here, each for a reason that is not about the code under test: "reason=names"
# (a regular expression). They are named with the reason in the output, so that nothing
# disappears silently. The Windows forms of the same refusals are tested by
# SameDriveGuard.TheSourceUnderAnyWindowsNameIsRefused.
links="it makes symbolic links, which std::filesystem cannot make on mingw-w64"
left_out=(
  "$links=TargetPathValidation\.(ResolvesDirectoriesButNotAFinalLink|UnresolvablePaths|DevicesAreRefused)"
  "$links=TargetPathValidation\.AllowedRootComparedByWholeComponents"
  "$links=DeepScanCheckpoint\.WritingReplacesTheFileWhole"
  "$links=FileTargetTest\.PlantedLinksAndNonFilesAreNeverWritten"
  "$links=RenameWithoutReplace\.NeverReplacesOrFollowsALink"
  "$links=ClonerTest\.ReplacesAnExistingImageButNotAPlantedLinkTarget"
  "$links=RecoveryFolder\.MapsDiskPathsToSafeFreshFolders"
  "$links=SameDriveGuard\.TheSourceUnderAnyNameIsRefused"
  "$links=CloneJobTest\.RefusesTheSourceAndAMissingSource"
)
patterns=()
for entry in "${left_out[@]}"; do patterns+=("${entry#*=}"); done
exclude="^($(IFS='|'; echo "${patterns[*]}"))\$"

cd "$out/project"
echo "windows-check: left out under wine:"
for entry in "${left_out[@]}"; do
  ctest -N -R "^(${entry#*=})\$" | sed -n "s/^ *Test *#[0-9]*: \(.*\)/  \1: ${entry%%=*}/p"
done
echo "windows-check: running the tests under wine"
status=0
ctest -j "$jobs" --output-on-failure --timeout 600 -E "$exclude" || status=$?
# Tests that skipped themselves (a Linux tool, root or a loop device they need), with the
# reason each gave.
echo "windows-check: skipped under wine:"
windows_skipped_tests "$out/project/Testing/Temporary/LastTest.log"
[ "$status" -eq 0 ] || exit "$status"

echo "windows-check: the listings of tarnvik.exe against the Linux tarnvik's"
bash "$root/tests/cli/compare-windows-listings.sh" "$(windows_linux_cli "$out/linux")" "$out/project/cli/tarnvik.exe"
