#!/usr/bin/env bash
# Builds the Qt that the Windows programs link: Debian's own qtbase source, of the version of the
# installed qt6-base-dev, cross-built with mingw-w64 for 64-bit Windows and trimmed to what the
# programs and their tests use (Core, Gui, Widgets, Concurrent, Test; the windows and offscreen
# platform plugins; the image formats the preview shows). The Linux Qt of this machine gives the
# host tools (moc, rcc, uic), so both are of one version.
#
#   scripts/build-qt-mingw.sh        prints the folder of the installed Qt on its last line
#
# The result lives outside the checkout, in ${TARNVIK_CACHE:-$HOME/.cache/tarnvik}/
# qt-mingw-VERSION-HASH, HASH naming the options and the compiler; a stamp in it marks a
# finished build, so a clean clone reuses it and only a change of version, options or compiler
# builds anew (about 11 minutes on 2 cores). The source is fetched with apt-get source through
# a deb-src list and apt state of this script's own, made from the system's sources; the
# system's apt configuration is not touched. JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
cache=${TARNVIK_CACHE:-$HOME/.cache/tarnvik}
toolchain=$root/cmake/mingw-w64.cmake

for tool in x86_64-w64-mingw32-g++-posix cmake ninja apt-get dpkg-source; do
  if ! command -v "$tool" >/dev/null; then
    echo "build-qt-mingw: $tool not found (scripts/install-deps.sh windows installs it)" >&2
    exit 1
  fi
done
package=$(dpkg-query -W -f='${source:Package}' qt6-base-dev 2>/dev/null || true)
version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null || true)
if [ -z "$package" ] || [ -z "$version" ] || [ ! -x /usr/lib/qt6/libexec/moc ]; then
  echo "build-qt-mingw: qt6-base-dev is not installed (scripts/install-deps.sh windows)" >&2
  exit 1
fi

# What the programs need and nothing else. Three are not optional: the Debian tarball has no
# wintab headers, so tablet events are off; the windows platform plugin does not link without
# Direct2D and does not compile without OpenGL (which it loads at run time). pkg-config is off
# so that no library of the build machine is found.
options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_pkg_config=OFF -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=ON
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF
  -DFEATURE_zstd=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=ON -DFEATURE_gif=ON -DFEATURE_ico=ON
  -DFEATURE_testlib=ON -DFEATURE_concurrent=ON
)
compiler=$(x86_64-w64-mingw32-g++-posix --version | head -n 1)
hash=$(printf '%s\n' "$package $version" "$compiler" "${options[@]}" | sha256sum | cut -c1-12)
prefix=$cache/qt-mingw-$version-$hash
stamp=$prefix/tarnvik-qt.stamp

if [ -f "$stamp" ]; then
  echo "build-qt-mingw: Qt $version for mingw-w64 is built ($prefix)" >&2
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# One build at a time per cache; a second caller waits and then finds the stamp.
exec 9>"$cache/qt-mingw.lock"
flock 9
if [ -f "$stamp" ]; then echo "$prefix"; exit 0; fi

work=$(mktemp -d "$cache/qt-mingw-work.XXXXXX")
log=$prefix.log  # kept after a failed build, beside where the build would have gone
: >"$log"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
failed() {
  grep -m 20 -E '(error|Error|FAILED)' "$log" >&2 || tail -n 40 "$log" >&2
  echo "build-qt-mingw: $1 failed; the whole output is in $log" >&2
  exit 1
}

# The system's deb lines as deb-src lines, in a list of this script's own.
mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file"
done >"$work/apt/sources/deb-src.list"
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  sed 's/^Types:.*$/Types: deb-src/' "$file" >"$work/apt/sources/$(basename "$file")"
done
apt=(apt-get -q -o Dir::Etc::SourceList="$work/apt/sources/deb-src.list"
     -o Dir::Etc::SourceParts="$work/apt/sources" -o Dir::State::Lists="$work/apt/lists"
     -o Dir::Cache="$work/apt/cache" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
echo "build-qt-mingw: fetching the source of $package $version" >&2
# A source list that cannot be read (a third-party one without sources) is not fatal here; the
# download below says whether the package was found.
"${apt[@]}" update >>"$log" 2>&1 || true
(cd "$work" && "${apt[@]}" source --download-only "$package=$version") >>"$log" 2>&1 ||
  failed "fetching the source of $package $version"
# The .dsc came through the signed index with its checksums; dpkg-source has no key to check
# the uploader's signature with and says so, which is not a fault.
(cd "$work" && dpkg-source -x "$package"_*.dsc src) >>"$log" 2>&1 || failed "unpacking the source"

echo "build-qt-mingw: building Qt $version for mingw-w64 with $jobs jobs" >&2
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$work/install" "${options[@]}" >>"$log" 2>&1 || failed "configuring"
cmake --build "$work/build" -j "$jobs" >>"$log" 2>&1 || failed "building"
cmake --install "$work/build" --strip >>"$log" 2>&1 || failed "installing"

# Qt's installed CMake files name the prefix they were installed to; they are relocatable, so
# the finished tree moves into place whole and the stamp comes last.
rm -rf "$prefix"
mv "$work/install" "$prefix"
printf 'package=%s\nversion=%s\ncompiler=%s\noptions=%s\n' "$package" "$version" "$compiler" \
  "${options[*]}" >"$stamp"
rm -f "$log"
echo "build-qt-mingw: installed into $prefix" >&2
echo "$prefix"
