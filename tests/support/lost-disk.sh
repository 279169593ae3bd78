#!/usr/bin/env bash
# Builds the disk the lost-volume tests and measurements use, with the real tools, and damages it
# as people's disks get damaged.
#
#   lost-disk.sh make DIR [SIZE_MIB]   DIR/disk.img: an MBR disk (sfdisk) holding a FAT32 volume
#                                      (mkfs.vfat + mtools: camera folders), an NTFS volume (mkntfs
#                                      + ntfs-3g: a user profile) and an exFAT volume (mkfs.exfat +
#                                      exfat-fuse: documents with non-ASCII names); the files as
#                                      written under DIR/files/{fat,ntfs,exfat}; the partitions'
#                                      first sectors and lengths in DIR/layout ("fat 2048 69632").
#   lost-disk.sh damage DIR HOW        HOW: wipe-table (sector 0 zeroed), zero-boot (each volume's
#                                      first sector zeroed), quick-format (each volume formatted
#                                      again: mkfs.vfat, mkntfs -Q, mkfs.exfat), overwrite (quick-
#                                      format, then new files written over part of each volume;
#                                      they are listed in DIR/new-files).
#
# SIZE_MIB is the disk's size (default 128, the least that leaves FAT32 enough clusters; 512 is
# the size of the disk people reported). Needs root and FUSE for ntfs-3g and exfat-fuse; every
# step is quiet unless it fails.
set -euo pipefail

cmd=$1
dir=$(cd "$2" && pwd)
img=$dir/disk.img
export MTOOLS_SKIP_CHECK=1

# Deterministic bytes: seed and count (the generator ends by SIGPIPE, so not under pipefail).
bytes() { (set +o pipefail; openssl enc -aes-128-ctr -nosalt -pass "pass:$1" -pbkdf2 -iter 1 </dev/zero 2>/dev/null | head -c "$2"); }

layout() { awk -v n="$1" '$1 == n { print $2, $3 }' "$dir/layout"; }

# Mounts volume file $1 with FUSE program $2 on $3, runs the rest, unmounts whatever happens.
# exfat-fuse wants a block device: the file is given it through a loop device of its own.
with_mount() {
  local volume=$1 program=$2 mnt=$3 device=$1 loop=
  shift 3
  mkdir -p "$mnt"
  if [ "$program" = mount.exfat-fuse ]; then
    loop=$(losetup -f --show "$volume")
    device=$loop
  fi
  local status=0
  if "$program" "$device" "$mnt" >/dev/null; then
    "$@" || status=$?
    umount "$mnt" || fusermount -u "$mnt"
  else
    status=1
  fi
  [ -z "$loop" ] || losetup -d "$loop"
  return $status
}

fill_ntfs() {
  local m=$1
  mkdir -p "$m/Users/alice/Documents/Reports 2023" "$m/Users/alice/Pictures/Holiday" "$m/Users/alice/Desktop" \
    "$m/Users/bob/Music"
  for i in $(seq 1 12); do bytes "ntfs-doc-$i" $((3000 + i * 7919)) >"$m/Users/alice/Documents/Reports 2023/report-$i.docx"; done
  for i in $(seq 1 8); do bytes "ntfs-pic-$i" $((40000 + i * 13001)) >"$m/Users/alice/Pictures/Holiday/IMG_$((2000 + i)).jpg"; done
  printf 'Shopping: milk, bread\n' >"$m/Users/alice/Desktop/notes.txt"
  bytes ntfs-small 600 >"$m/Users/alice/Desktop/small.bin"
  bytes ntfs-big 1500000 >"$m/Users/alice/Documents/archive.zip"
  touch -d '2019-03-04 05:06:08 UTC' "$m/Users/alice/Desktop/notes.txt" "$m/Users/alice/Documents/archive.zip"
  for i in $(seq 1 4); do bytes "ntfs-song-$i" $((90000 + i * 1111)) >"$m/Users/bob/Music/track $i.mp3"; done
}

fill_exfat() {
  local m=$1
  mkdir -p "$m/Dokumenter/Økonomi" "$m/Документы" "$m/日本語"
  bytes exfat-1 23456 >"$m/Dokumenter/Økonomi/Budsjett å 2024.ods"
  bytes exfat-2 5000 >"$m/Dokumenter/Ærlig talt.odt"
  for i in $(seq 1 6); do bytes "exfat-r-$i" $((10000 + i * 4099)) >"$m/Документы/отчёт $i.pdf"; done
  bytes exfat-3 77777 >"$m/日本語/ファイル.txt"
  bytes exfat-4 300000 >"$m/Dokumenter/Økonomi/kvitteringer.zip"
  touch -d '2020-07-08 09:10:12 UTC' "$m/Dokumenter/Økonomi/Budsjett å 2024.ods" "$m/日本語/ファイル.txt"
}

fill_fat() {
  local image=$1 src=$2
  mkdir -p "$src/DCIM/100CANON" "$src/DCIM/101CANON" "$src/MISC/Long folder name"
  for i in $(seq 1 20); do bytes "fat-img-$i" $((20000 + i * 3001)) >"$src/DCIM/100CANON/IMG_$((100 + i)).JPG"; done
  for i in $(seq 1 6); do bytes "fat-mov-$i" $((150000 + i * 1000)) >"$src/DCIM/101CANON/MVI_$((200 + i)).MOV"; done
  bytes fat-note 1234 >"$src/MISC/Long folder name/A rather long file name.txt"
  bytes fat-root 4321 >"$src/README.TXT"
  touch -d '2018-01-02 03:04:06 UTC' "$src/DCIM/100CANON/IMG_101.JPG" "$src/MISC/Long folder name/A rather long file name.txt"
  mcopy -m -s -i "$image" "$src/DCIM" "$src/MISC" "$src/README.TXT" ::/
}

make_disk() {
  local size=${1:-128}
  local part=$(( (size - 2) * 2048 / 3 / 2048 * 2048 ))
  local fat_start=2048 ntfs_start=$((2048 + part)) exfat_start=$((2048 + 2 * part))
  rm -rf "$dir/files" "$img"
  mkdir -p "$dir/files/fat" "$dir/files/ntfs" "$dir/files/exfat"
  truncate -s "${size}M" "$img"
  printf 'label: dos\nstart=%d, size=%d, type=c\nstart=%d, size=%d, type=7\nstart=%d, size=%d, type=7\n' \
    $fat_start $part $ntfs_start $part $exfat_start $part | sfdisk -q "$img"
  printf 'fat %d %d\nntfs %d %d\nexfat %d %d\n' $fat_start $part $ntfs_start $part $exfat_start $part >"$dir/layout"

  # mkfs.vfat warns that the count differs from the image's size: the partition is the smaller.
  mkfs.vfat -F 32 -s 1 -n CAMERA --offset $fat_start "$img" $((part / 2)) >/dev/null 2>&1
  fill_fat "$img@@$((fat_start * 512))" "$dir/files/fat"

  truncate -s $((part * 512)) "$dir/ntfs.vol"
  mkntfs -F -Q -q -L Profile -p $ntfs_start -H 255 -S 63 "$dir/ntfs.vol" >/dev/null 2>&1
  with_mount "$dir/ntfs.vol" ntfs-3g "$dir/mnt" fill_ntfs "$dir/mnt"
  with_mount "$dir/ntfs.vol" ntfs-3g "$dir/mnt" cp -a "$dir/mnt/Users" "$dir/files/ntfs/"
  dd if="$dir/ntfs.vol" of="$img" bs=1M seek=$((ntfs_start * 512)) oflag=seek_bytes conv=notrunc,sparse status=none
  rm -f "$dir/ntfs.vol"

  truncate -s $((part * 512)) "$dir/exfat.vol"
  mkfs.exfat -n Papers "$dir/exfat.vol" >/dev/null
  with_mount "$dir/exfat.vol" mount.exfat-fuse "$dir/mnt" fill_exfat "$dir/mnt"
  with_mount "$dir/exfat.vol" mount.exfat-fuse "$dir/mnt" cp -a "$dir/mnt/." "$dir/files/exfat/"
  dd if="$dir/exfat.vol" of="$img" bs=1M seek=$((exfat_start * 512)) oflag=seek_bytes conv=notrunc,sparse status=none
  rm -f "$dir/exfat.vol"
}

zero_sector() { dd if=/dev/zero of="$img" bs=512 seek="$1" count=1 conv=notrunc status=none; }

# Runs "$@" on a copy of partition $1 of the disk and puts the copy back.
on_partition() {
  local name=$1
  shift
  read -r start count < <(layout "$name")
  dd if="$img" of="$dir/$name.vol" bs=512 skip="$start" count="$count" status=none
  "$@" "$dir/$name.vol"
  dd if="$dir/$name.vol" of="$img" bs=512 seek="$start" conv=notrunc status=none
  rm -f "$dir/$name.vol"
}

quick_format() {
  read -r fat_start fat_count < <(layout fat)
  read -r ntfs_start _ < <(layout ntfs)
  mkfs.vfat -F 32 -s 1 -n NEW --offset "$fat_start" "$img" $((fat_count / 2)) >/dev/null 2>&1
  on_partition ntfs sh -c 'mkntfs -F -Q -q -L New -p '"$ntfs_start"' -H 255 -S 63 "$0" >/dev/null 2>&1'
  on_partition exfat sh -c 'mkfs.exfat -n New "$0" >/dev/null'
}

write_new_file() { bytes "new-$1" "$2" >"$dir/mnt/new.bin"; }
write_new_exfat_file() { with_mount "$1" mount.exfat-fuse "$dir/mnt" write_new_file exfat 400000; }
write_new_ntfs_file() { with_mount "$1" ntfs-3g "$dir/mnt" write_new_file ntfs 2000000; }

new_files() {
  read -r fat_start _ < <(layout fat)
  : >"$dir/new-files"
  for i in 1 2 3; do
    bytes "new-fat-$i" 200000 >"$dir/new-$i.bin"
    mcopy -i "$img@@$((fat_start * 512))" "$dir/new-$i.bin" "::/NEW$i.BIN"
    echo "fat /NEW$i.BIN" >>"$dir/new-files"
    rm -f "$dir/new-$i.bin"
  done
  on_partition exfat write_new_exfat_file
  echo "exfat /new.bin" >>"$dir/new-files"
  on_partition ntfs write_new_ntfs_file
  echo "ntfs /new.bin" >>"$dir/new-files"
}

case $cmd in
make) make_disk "${3:-128}" ;;
damage)
  case $3 in
  wipe-table) zero_sector 0 ;;
  zero-boot) for name in fat ntfs exfat; do read -r start _ < <(layout "$name"); zero_sector "$start"; done ;;
  quick-format) quick_format ;;
  overwrite) quick_format && new_files ;;
  *) echo "unknown damage: $3" >&2; exit 2 ;;
  esac ;;
*) echo "usage: lost-disk.sh make|damage DIR ..." >&2; exit 2 ;;
esac
