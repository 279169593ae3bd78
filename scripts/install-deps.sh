#!/usr/bin/env bash
# Installs every Debian package that building, testing, fuzzing and benchmarking need.
# Idempotent: packages already present are left alone. As a non-root user it prints the
# apt-get line to run and stops.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  qt6-base-dev libgl-dev
  libcli11-dev nlohmann-json3-dev libssl-dev libudev-dev libblkid-dev libhyperscan-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # test fixtures: file systems, partition tables, real files
  dosfstools mtools ntfs-3g exfatprogs exfat-fuse fuse3 fdisk util-linux e2fsprogs
  imagemagick zip unzip sox sqlite3 xz-utils zstd p7zip-full libimage-exiftool-perl
  python3 openssl dmsetup
  gddrescue nbdkit libnbd-bin
  # comparisons in benchmarks
  sleuthkit testdisk time
  # the Windows layer, cross-built and run under wine
  mingw-w64 wine wine64
)

missing=()
for p in "${packages[@]}"; do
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
