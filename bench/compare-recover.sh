#!/usr/bin/env bash
# Recovery of many small files against The Sleuth Kit: `tarnvik recover IMAGE --out DIR` against
# `tsk_recover -e IMAGE DIR` followed by `sync -f DIR` (tsk_recover leaves its files to the page
# cache; sync -f gives it tarnvik's promise: every file reported is on the disk), on an NTFS
# volume with 300,000 files (mkntfs and an ntfs-3g mount, which needs root and FUSE) and a
# FAT32 volume with 100,000 files (mkfs.vfat and mtools), both with some deleted files. Both
# write into folders on the disk of the bench data, emptied and flushed before each run; the
# commands are taken in turn, round after round (BENCH_TURNS, default 5). The volumes are built
# once and kept under the build directory (about 1.6 GiB; 2.4 GiB more while the recoveries run).
#   bench/compare-recover.sh BUILD_DIR
set -euo pipefail
export BENCH_BUILD=${BENCH_BUILD:-$(cd "$1" && pwd)}
source "$(dirname "$0")/lib.sh"

# make_tree DIR FILES: FILES small files of assorted sizes (0 to 9000 bytes, pseudo-random
# bytes) in a two-level tree, 100 to a folder.
make_tree() {
    python3 - "$1" "$2" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(28)
for i in range(count):
    d = os.path.join(root, "d%03d" % (i // 1000), "s%02d" % (i // 100 % 10))
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%06d.bin" % i), "wb") as f:
        f.write(rng.randbytes(rng.choice((0, 100, 700, 3000, 5000, 9000))))
EOF
}

build_fat32() {
    local img=$1 files=$2 tree d s
    tree=$(mktemp -d)
    make_tree "$tree" "$files"
    rm -f "$img.tmp"
    mkfs.vfat -F 32 -s 8 -n BENCHREC -C "$img.tmp" $((1536 * 1024)) >/dev/null
    (cd "$tree" && MTOOLS_SKIP_CHECK=1 mcopy -s -i "$img.tmp" d* ::/)
    # Deleted entries: every tenth file of the first folders.
    for d in d000 d001; do
        for s in s00 s01 s02 s03 s04 s05 s06 s07 s08 s09; do
            MTOOLS_SKIP_CHECK=1 mdel -i "$img.tmp" "::/$d/$s/f*0.bin"
        done
    done
    rm -rf "$tree"
    mv "$img.tmp" "$img"
}

build_ntfs() {
    local img=$1 files=$2 tree mnt
    tree=$(mktemp -d)
    mnt=$(mktemp -d)
    make_tree "$tree" "$files"
    rm -f "$img.tmp"
    truncate -s 3G "$img.tmp"
    mkntfs -F -f -q -L BENCHREC "$img.tmp" 2>/dev/null
    ntfs-3g -o big_writes "$img.tmp" "$mnt"
    cp -r "$tree"/. "$mnt"/
    rm -f "$mnt"/d000/s0*/f*0.bin "$mnt"/d001/s0*/f*0.bin
    umount "$mnt"
    rmdir "$mnt"
    rm -rf "$tree"
    mv "$img.tmp" "$img"
}

out=$BENCH_DATA/recover-out  # on the disk of the bench data
fs=$(df --output=fstype "$BENCH_DATA" | tail -n 1)
trap 'rm -rf "$out"' EXIT

# clear_output NAME: before a run of the command in the array NAME, the folder it writes to is
# removed and everything written before is flushed, outside the time.
clear_output() {
    rm -rf "${out:?}/$1"
    mkdir -p "$out/$1"
    sync
}

files_in() { find "$1" -type f | wc -l; }
bytes_in() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# compare LABEL IMAGE: tarnvik recover against tsk_recover -e + sync -f, in turn.
compare() {
    local label=$1 img=$2
    cat "$img" >/dev/null  # both read a warm volume
    rec_tarnvik=("$TARNVIK" recover "$img" --out "$out/rec_tarnvik")
    rec_tsk=(sh -c 'tsk_recover -e "$1" "$0" && sync -f "$0"' "$out/rec_tsk" "$img")
    BEFORE_EACH=clear_output measure_in_turn rec_tarnvik rec_tsk
    local ours=${TURN_SECONDS[rec_tarnvik]} theirs=${TURN_SECONDS[rec_tsk]}
    local note="files on $fs, flushed: tarnvik $(files_in "$out/rec_tarnvik") files ($(bytes_in "$out/rec_tarnvik") bytes)"
    note+=", tsk_recover $(files_in "$out/rec_tsk") ($(bytes_in "$out/rec_tsk") bytes); medians,"
    note+=" tarnvik [${TURN_RANGE[rec_tarnvik]}]s, tsk_recover [${TURN_RANGE[rec_tsk]}]s"
    [ "${TURN_OK[rec_tarnvik]}" = 1 ] || note+="; tarnvik recover did not exit 0"
    row "recover $label: time / tsk_recover -e + sync -f" "${ours}s" "${theirs}s" "$(ratio "$ours" "$theirs")" \
        "<= 1.5" "$note"
    rm -rf "${out:?}"/*
}

if ! have tsk_recover; then
    skipped "recover at scale" "tsk_recover (The Sleuth Kit) is not installed"
    exit 0
fi

ntfs=$BENCH_DATA/recover-ntfs-300k.img
if [ ! -f "$ntfs" ] && is_root && [ -e /dev/fuse ] && have ntfs-3g && have mkntfs; then
    echo "building $ntfs (once)"
    build_ntfs "$ntfs" 300000
fi
if [ -f "$ntfs" ]; then compare "NTFS 300k files" "$ntfs"
else skipped "recover NTFS 300k files" "building the volume needs root, /dev/fuse, mkntfs and ntfs-3g"; fi

fat=$BENCH_DATA/recover-fat32-100k.img
if [ ! -f "$fat" ] && have mkfs.vfat && have mcopy; then
    echo "building $fat (once)"
    build_fat32 "$fat" 100000
fi
if [ -f "$fat" ]; then compare "FAT32 100k files" "$fat"
else skipped "recover FAT32 100k files" "mkfs.vfat or mtools missing"; fi
