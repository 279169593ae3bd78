#!/usr/bin/env bash
# Installs the Debian packages that one kind of work needs, by group:
#   run      building and running the programs (tvdesktop, tarnvik)
#   package  run, plus what `make package` needs to build the Debian package
#   test     run, plus GoogleTest, the tools that make the test fixtures, and what
#            scripts/screenshot.sh uses (Xvfb, xdotool, ImageMagick)
#   fuzz     clang with libFuzzer
#   bench    the benchmark library and the tools the benchmarks compare with
#   windows  the mingw-w64 cross toolchain and wine, for scripts/windows-check.sh,
#            windows-package.sh and screenshot.sh --wine
#   all      every group (the default)
#   scripts/install-deps.sh [GROUP...]
# Idempotent and quiet: packages already present are left alone, and nothing is printed when
# all are there. As a non-root user it prints the apt-get line to run and stops.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core
  # the first page of a PDF in the preview
  qt6-pdf-dev
  # names on disk in any script: CJK and emoji, which the desktop falls back to
  fonts-noto-cjk fonts-noto-color-emoji
  libcli11-dev nlohmann-json3-dev libssl-dev libudev-dev libblkid-dev libfdisk-dev libhyperscan-dev zlib1g-dev
)
# CPack's DEB generator finds the dependencies with dpkg-shlibdeps, which it feeds through file.
package_packages=("${run_packages[@]}" dpkg-dev file)
test_packages=(
  "${package_packages[@]}"
  # the package's own checks: lintian, the manual pages rendered, the desktop entry validated
  lintian man-db desktop-file-utils bash-completion
  libgtest-dev libgmock-dev googletest
  # test fixtures: file systems, partition tables, real files
  dosfstools mtools ntfs-3g exfatprogs exfat-fuse fuse3 fdisk util-linux e2fsprogs
  imagemagick zip unzip sox sqlite3 xz-utils zstd p7zip-full libimage-exiftool-perl
  ghostscript lz4 flac vorbis-tools genisoimage ffmpeg bzip2 gzip gcab libgsf-bin enscript
  python3 openssl dmsetup sleuthkit
  # failing devices: nbdkit's error filters served through nbdfuse, and ddrescuelog
  gddrescue nbdkit libnbd-bin
  # real executables, class files and wasm modules for the deep scan's structure walks
  gcc-mingw-w64-x86-64 default-jdk-headless clang lld
  # pictures of the desktop program
  xvfb xdotool
  # a private bus for the stand-in of the udisks daemon
  dbus-daemon dbus-session-bus-common
)
fuzz_packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
               libssl-dev libudev-dev libblkid-dev libfdisk-dev libhyperscan-dev zlib1g-dev)
bench_packages=("${test_packages[@]}" libbenchmark-dev testdisk time eatmydata)
# windows: the cross toolchain with zlib and wine; Debian's qtbase source is unpacked by
# dpkg-source and built against the Linux Qt's host tools (qt6-base-dev, in run); the Linux tool
# and the fixture tools for comparing listings; NSIS for the installer (7-Zip lists it); what
# screenshot.sh --wine uses.
windows_packages=(
  "${run_packages[@]}" googletest mingw-w64 libz-mingw-w64-dev wine wine64 dpkg-dev xz-utils nsis
  p7zip-full dosfstools mtools ntfs-3g exfatprogs exfat-fuse fuse3 fdisk util-linux
  xvfb xdotool imagemagick
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(all)
packages=()
for group in "${groups[@]}"; do
  case "$group" in
    run) packages+=("${run_packages[@]}") ;;
    package) packages+=("${package_packages[@]}") ;;
    test) packages+=("${test_packages[@]}") ;;
    fuzz) packages+=("${fuzz_packages[@]}") ;;
    bench) packages+=("${bench_packages[@]}") ;;
    windows) packages+=("${windows_packages[@]}") ;;
    all) packages+=("${bench_packages[@]}" "${fuzz_packages[@]}" "${windows_packages[@]}") ;;
    *) echo "install-deps: unknown group $group (run, package, test, fuzz, bench, windows, all)" >&2; exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
