#!/usr/bin/env bash
# The same listing on both platforms: disk images made by the real tools (mkfs.vfat with
# mtools, mkntfs with ntfs-3g, mkfs.exfat with exfat-fuse, sfdisk), each read by the Linux
# tarnvik and by tarnvik.exe under wine. Standard output, standard error and the exit code of
# `quick --json`, `quick` and `partitions --json` must be equal byte for byte, and `recover`
# must bring back the same tree with the same bytes. Run by scripts/windows-check.sh, which sets
# up wine (WINEPREFIX, WINEPATH).
#
#   tests/cli/compare-windows-listings.sh LINUX_TARNVIK WINDOWS_TARNVIK_EXE
#
# Images whose tools (or FUSE and root, for the ones filled through a mount) are missing are
# skipped with the reason. Ends with "N passed, N failed, N skipped".
set -uo pipefail
linux_cli=$(realpath "$1")
windows_cli=$(realpath "$2")
work=$(mktemp -d)
mounted=
loop=
cleanup() {
  if [ -n "$mounted" ]; then fusermount -u "$mounted" 2>/dev/null || umount "$mounted" 2>/dev/null || true; fi
  if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
  if [ -n "${WINEPREFIX:-}" ]; then rm -f "$WINEPREFIX/dosdevices/t::"; fi
  rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8  # mtools writes UTF-8 long names only in a UTF-8 locale

passed=0 failed=0 skipped=0
skip() { echo "  skipped $1: $2"; skipped=$((skipped + 1)); }
# A fixture the tools could not make is a failure, never a silent gap.
unmade() { echo "  FAILED $1: the image could not be made"; failed=$((failed + 1)); }
missing() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || { echo "$tool"; return; }; done
}
can_mount() { [ "$(id -u)" -eq 0 ] && [ -e /dev/fuse ]; }

# Files of known sizes and contents (the same bytes for the same name in every run).
make_file() { head -c "$2" <(yes "$1" | tr -d '\n') >"$work/$1"; }

# Runs one command of both tools in the images' folder (so that the source is named alike) and
# compares everything they print. With --windows-source SRC, tarnvik.exe reads SRC in place of
# the last argument (the source).
compare() {
  local label=$1 windows_source=
  shift
  if [ "$1" = --windows-source ]; then windows_source=$2; shift 2; fi
  local name windows_args=("$@")
  if [ -n "$windows_source" ]; then windows_args[-1]=$windows_source; fi
  (cd "$work/images" && "$linux_cli" "$@" >"$work/linux.out" 2>"$work/linux.err"; echo $? >"$work/linux.rc")
  (cd "$work/images" && wine "$windows_cli" "${windows_args[@]}" >"$work/windows.out" 2>"$work/windows.err"
   echo $? >"$work/windows.rc")
  for name in out err rc; do
    if ! cmp -s "$work/linux.$name" "$work/windows.$name"; then
      echo "  FAILED $label: ${windows_args[*]} (standard ${name/rc/exit code} differs)"
      diff -u --label linux --label windows "$work/linux.$name" "$work/windows.$name" | head -n 30 | sed 's/^/    /'
      failed=$((failed + 1))
      return
    fi
  done
  echo "  ok $label: ${windows_args[*]} (exit code $(cat "$work/linux.rc"), $(wc -c <"$work/linux.out") bytes)"
  passed=$((passed + 1))
}

# Recovers everything with both tools and compares the trees they wrote.
compare_recovery() {
  local label=$1 image=$2
  rm -rf "$work/linux-out" "$work/windows-out"
  (cd "$work/images" && "$linux_cli" recover "$image" --out ../linux-out >/dev/null 2>&1)
  (cd "$work/images" && wine "$windows_cli" recover "$image" --out ../windows-out >/dev/null 2>&1)
  if [ ! -d "$work/linux-out" ] || ! diff -r "$work/linux-out" "$work/windows-out" >"$work/recover.diff" 2>&1; then
    echo "  FAILED $label: recover $image (the recovered trees differ)"
    head -n 20 "$work/recover.diff" | sed 's/^/    /'
    failed=$((failed + 1))
    return
  fi
  echo "  ok $label: recover $image ($(find "$work/linux-out" -type f | wc -l) files alike)"
  passed=$((passed + 1))
}

check_image() {
  local label=$1 image=$2
  compare "$label" quick --json "$image"
  compare "$label" quick "$image"
  compare "$label" partitions --json "$image"
  compare_recovery "$label" "$image"
}

mkdir -p "$work/images"
cd "$work/images" || exit 1
for f in DSC00001.JPG notes.txt report.pdf long-name-ÅÄÖ-ünïcødé.txt gone.bin; do
  make_file "$f" $((4096 + ${#f} * 3001))
done

# FAT32 with mtools: folders, a long UTF-8 name, a deleted file; two cluster sizes, and 4096-byte
# sectors. (FAT32 needs 65525 clusters: the larger clusters need the larger, sparse, images.)
fat32() {
  local image=$1 size=$2 sectors=$3 cluster=$4
  truncate -s "$size" "$image" &&
    mkfs.vfat -F 32 -S "$sectors" -s "$cluster" -n CARD "$image" >/dev/null 2>&1 &&
    mmd -i "$image" ::/DCIM ::/DCIM/100CANON ::/Docs &&
    mcopy -i "$image" "$work/DSC00001.JPG" ::/DCIM/100CANON/ &&
    mcopy -i "$image" "$work/notes.txt" "$work/long-name-ÅÄÖ-ünïcødé.txt" ::/Docs/ &&
    mcopy -i "$image" "$work/report.pdf" "$work/gone.bin" ::/ &&
    mdel -i "$image" ::/gone.bin
}
if tool=$(missing mkfs.vfat mmd mcopy mdel) && [ -n "$tool" ]; then
  skip "FAT32" "needs $tool"
else
  while read -r image size sectors cluster label; do
    if fat32 "$image" "$size" "$sectors" "$cluster"; then check_image "FAT32, $label" "$image"; else unmade "FAT32, $label"; fi
  done <<'TABLE'
fat32-512-1.img 64M 512 1 512-byte sectors, 512-byte clusters
fat32-512-8.img 320M 512 8 512-byte sectors, 4 KiB clusters
fat32-4096-1.img 320M 4096 1 4096-byte sectors, 4 KiB clusters
TABLE
  # The image's own name outside the ANSI code page: tarnvik.exe must take it as UTF-8.
  cp fat32-512-1.img "kort-å-東京.img" && compare "FAT32, image named in UTF-8" quick --json "kort-å-東京.img"
fi

# An MBR table with a FAT32 partition and an NTFS one behind it, by sfdisk.
mbr() {
  truncate -s 200M mbr.img &&
    printf 'label: dos\nstart=2048, size=98304, type=c\nstart=100352, type=7\n' | sfdisk -q mbr.img &&
    truncate -s 48M part1.img && mkfs.vfat -F 32 -n PART1 part1.img >/dev/null &&
    mcopy -i part1.img "$work/notes.txt" ::/ &&
    truncate -s $(((409600 - 100352) * 512)) part2.img && mkntfs -q -F -f -L PART2 part2.img >/dev/null 2>&1 &&
    ntfscp -q part2.img "$work/report.pdf" report.pdf >/dev/null 2>&1 &&
    dd if=part1.img of=mbr.img bs=512 seek=2048 conv=notrunc status=none &&
    dd if=part2.img of=mbr.img bs=512 seek=100352 conv=notrunc status=none &&
    rm part1.img part2.img
}
if tool=$(missing sfdisk mkfs.vfat mcopy mkntfs ntfscp) && [ -n "$tool" ]; then
  skip "MBR with FAT32 and NTFS" "needs $tool"
elif mbr; then
  check_image "MBR with FAT32 and NTFS" mbr.img
  compare "MBR, one partition" quick --json --partition 1 mbr.img
else
  unmade "MBR with FAT32 and NTFS"
fi

# NTFS filled through ntfs-3g: folders, a deleted file; 4096-byte clusters and 512-byte ones.
ntfs() {
  local image=$1 cluster=$2
  truncate -s 64M "$image"
  mkntfs -q -F -f -c "$cluster" -L DATA "$image" >/dev/null 2>&1
  mkdir -p "$work/mnt"
  ntfs-3g "$image" "$work/mnt" && mounted=$work/mnt || return 1
  mkdir -p "$work/mnt/Photos/2024" "$work/mnt/Docs" &&
    cp "$work/DSC00001.JPG" "$work/mnt/Photos/2024/" &&
    cp "$work/notes.txt" "$work/long-name-ÅÄÖ-ünïcødé.txt" "$work/mnt/Docs/" &&
    cp "$work/gone.bin" "$work/mnt/" && sync && rm "$work/mnt/gone.bin" || return 1
  fusermount -u "$work/mnt" && mounted=
}
if tool=$(missing mkntfs ntfs-3g fusermount) && [ -n "$tool" ]; then
  skip "NTFS" "needs $tool"
elif ! can_mount; then
  skip "NTFS" "needs root and /dev/fuse to fill the volume through ntfs-3g"
else
  for cluster in 4096 512; do
    if ntfs "ntfs-$cluster.img" "$cluster"; then check_image "NTFS, $cluster-byte clusters" "ntfs-$cluster.img"
    else unmade "NTFS, $cluster-byte clusters"; fi
  done
fi

# exFAT filled through exfat-fuse, which as root mounts block devices only: through a loop device.
if tool=$(missing mkfs.exfat mount.exfat-fuse fusermount losetup) && [ -n "$tool" ]; then
  skip "exFAT" "needs $tool"
elif ! can_mount || [ ! -e /dev/loop-control ]; then
  skip "exFAT" "needs root, /dev/fuse and loop devices to fill the volume through exfat-fuse"
else
  truncate -s 64M exfat.img
  mkfs.exfat -c 32K -L CARD exfat.img >/dev/null
  mkdir -p "$work/mnt"
  if loop=$(losetup -f --show exfat.img) && mount.exfat-fuse "$loop" "$work/mnt" >/dev/null 2>&1; then
    mounted=$work/mnt
    mkdir -p "$work/mnt/DCIM"
    cp "$work/DSC00001.JPG" "$work/mnt/DCIM/"
    cp "$work/long-name-ÅÄÖ-ünïcødé.txt" "$work/gone.bin" "$work/mnt/"
    sync && rm "$work/mnt/gone.bin"
    fusermount -u "$work/mnt" && mounted=
    losetup -d "$loop" && loop=
    check_image "exFAT, 32 KiB clusters" exfat.img
  else
    unmade "exFAT, 32 KiB clusters"
  fi
fi

# The Windows raw-device layer: the partitioned image as a drive, a read-only loop device that
# wine serves as \\.\T: (a drive letter of the prefix made a device), read by tarnvik.exe
# through its device path against the Linux tool on the image.
if [ ! -f mbr.img ]; then
  skip "a drive through \\.\T:" "needs the MBR image above"
elif [ -z "${WINEPREFIX:-}" ] || [ "$(id -u)" -ne 0 ] || [ ! -e /dev/loop-control ]; then
  skip "a drive through \\.\T:" "needs root, loop devices and WINEPREFIX"
elif loop=$(losetup -f --show --read-only mbr.img); then
  ln -sfn "$loop" "$WINEPREFIX/dosdevices/t::"
  # Both read a drive here: the listing names the sector size the drive gives ("Device").
  compare "a drive through \\.\T:" --windows-source '\\.\T:' partitions --json "$loop"
  compare "a drive through \\.\T:" --windows-source '\\.\T:' quick --json mbr.img
  compare "a drive through \\.\T:" --windows-source '\\.\T:' quick --partition 1 mbr.img
  rm -f "$WINEPREFIX/dosdevices/t::"
  losetup -d "$loop" && loop=
else
  unmade "a drive through \\.\T:"
fi

# What no file system is recognised on, and a source that is not there: the same message and
# exit code.
head -c 1048576 /dev/zero >zeros.img
compare "no file system" quick --json zeros.img
compare "no such source" quick missing.img
compare "bad arguments" quick

echo "compare-windows-listings: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
