#!/usr/bin/env bash
# The Windows package: an optimised cross build of tvdesktop.exe and tarnvik.exe installed,
# stripped, into build-windows/package/Tarnvik-VERSION-win64/ with the Qt DLLs and plugins, the
# mingw runtime and a README for Windows users; that folder as a zip beside it; and an
# installer made with NSIS (makensis) when it is there. Then checks the result: every DLL that
# a program or DLL of the folder loads is in the folder or part of Windows, tarnvik.exe runs
# from the folder alone under wine, and the installer holds every file of the folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=scripts/windows-env.sh
source "$root/scripts/windows-env.sh"
out=$windows_out
windows_prepare "$out"
export DISPLAY=

version=$(sed -n 's/^project(tarnvik VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
name=Tarnvik-$version-win64
package=$out/package
folder=$package/$name

echo "windows-package: building the programs (Release)"
windows_configure "$out/release" -DCMAKE_BUILD_TYPE=Release -DTARNVIK_TESTS=OFF
cmake --build "$out/release" -j "$jobs"
rm -rf "$folder" "$package/$name.zip" "$package/$name-setup.exe"
cmake --install "$out/release" --prefix "$folder" --strip >/dev/null

# Everything a program or DLL of the folder loads: beside it, or one of Windows' own (wine
# carries a stand-in for each of those in its system32; the api-ms-win-* names are API sets that
# Windows' loader maps onto its own DLLs).
missing=0
system32=$WINEPREFIX/drive_c/windows/system32
while IFS= read -r -d '' binary; do
  while read -r dll; do
    case "${dll,,}" in api-ms-win-*|ext-ms-win-*) continue ;; esac
    if [ -z "$(find "$folder" -maxdepth 1 -iname "$dll" -print -quit)" ] &&
       [ -z "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
      echo "windows-package: ${binary#"$folder"/} needs $dll, which is not in the package" >&2
      missing=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$folder" -iname '*.exe' -print0 -o -iname '*.dll' -print0)
[ "$missing" -eq 0 ] || exit 1

# The folder alone, without the build's WINEPATH: the DLLs beside the programs must do.
probe=$(mktemp -d)
trap 'rm -rf "$probe"; windows_stop_wine' EXIT
head -c 1048576 /dev/zero >"$probe/blank.img"
(cd "$probe" && env -u WINEPATH wine "$folder/tarnvik.exe" partitions blank.img >"$probe/out.txt" 2>&1) || true
if ! grep -q "^Scheme: None" "$probe/out.txt"; then
  echo "windows-package: tarnvik.exe does not run from the package folder:" >&2
  cat "$probe/out.txt" >&2
  exit 1
fi

(cd "$package" && cmake -E tar cf "$name.zip" --format=zip "$name")

installer=
if command -v makensis >/dev/null; then
  # The uninstaller removes exactly what was installed, never the folder's other contents.
  {
    (cd "$folder" && find . -type f | sed 's|^\./||; s|/|\\|g' | sort) | while read -r file; do
      printf 'Delete "$INSTDIR\\%s"\n' "$file"
    done
    (cd "$folder" && find . -mindepth 1 -type d | sed 's|^\./||; s|/|\\|g' | sort -r) | while read -r dir; do
      printf 'RMDir "$INSTDIR\\%s"\n' "$dir"
    done
  } >"$package/uninstall-files.nsh"
  makensis -V2 -DVERSION="$version" -DSOURCE="$folder" -DOUTFILE="$package/$name-setup.exe" \
    -DICON="$root/packaging/windows/tarnvik.ico" -DUNINSTALL_FILES="$package/uninstall-files.nsh" \
    "$root/packaging/windows/tarnvik.nsi"
  installer=$package/$name-setup.exe
  # Every file of the folder is in the installer. (Running it would need 32-bit wine: NSIS
  # installers are 32-bit programs.)
  if command -v 7z >/dev/null; then
    listed=$(7z l -ba "$installer" | awk '{print $NF}')
    while read -r file; do
      if ! grep -qxF "$file" <<<"$listed"; then
        echo "windows-package: the installer lacks $file" >&2
        exit 1
      fi
    done < <(cd "$folder" && find . -type f | sed 's|^\./||')
  fi
fi

echo "windows-package: $folder ($(du -sh "$folder" | cut -f1), $(find "$folder" -type f | wc -l) files)"
echo "windows-package: $package/$name.zip ($(du -h "$package/$name.zip" | cut -f1))"
if [ -n "$installer" ]; then echo "windows-package: $installer ($(du -h "$installer" | cut -f1))"; fi
