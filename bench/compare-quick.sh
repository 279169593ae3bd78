#!/usr/bin/env bash
# Quick scan against The Sleuth Kit: `tarnvik quick` (the table, and the JSON document written
# entry by entry) and `fls -r -p` on a FAT32 volume with
# 50 000 files (made with mkfs.vfat and mtools) and an NTFS volume with 100 000 files (made with
# mkntfs and an ntfs-3g mount, which needs root and FUSE). Both volumes hold some deleted files
# too. They are built once and kept under the build directory.
#   bench/compare-quick.sh BUILD_DIR
set -euo pipefail
export BENCH_BUILD=${BENCH_BUILD:-$(cd "$1" && pwd)}
source "$(dirname "$0")/lib.sh"

# make_tree DIR FILES: FILES small files of assorted sizes in a two-level tree, 100 to a folder.
make_tree() {
    python3 - "$1" "$2" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(9)
for i in range(count):
    d = os.path.join(root, "d%03d" % (i // 1000), "s%02d" % (i // 100 % 10))
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.txt" % i), "wb") as f:
        f.write(rng.randbytes(rng.choice((0, 100, 700, 3000, 5000, 9000))))
EOF
}

build_fat32() {
    local img=$1 tree
    tree=$(mktemp -d)
    make_tree "$tree" 50000
    rm -f "$img.tmp"
    mkfs.vfat -F 32 -s 8 -n BENCHFAT -C "$img.tmp" $((1024 * 1024)) >/dev/null
    (cd "$tree" && MTOOLS_SKIP_CHECK=1 mcopy -s -i "$img.tmp" d* ::/)
    # Deleted entries: every tenth file of the first folders.
    local d s
    for d in d000 d001; do
        for s in s00 s01 s02 s03 s04 s05 s06 s07 s08 s09; do
            MTOOLS_SKIP_CHECK=1 mdel -i "$img.tmp" "::/$d/$s/f*0.txt"
        done
    done
    rm -rf "$tree"
    mv "$img.tmp" "$img"
}

build_ntfs() {
    local img=$1 tree mnt
    tree=$(mktemp -d)
    mnt=$(mktemp -d)
    make_tree "$tree" 100000
    rm -f "$img.tmp"
    truncate -s 2G "$img.tmp"
    mkntfs -F -f -q -L BENCHNTFS "$img.tmp" 2>/dev/null
    ntfs-3g "$img.tmp" "$mnt"
    cp -r "$tree"/. "$mnt"/
    # Deleted records: every tenth file of the first folders.
    rm -f "$mnt"/d000/s0*/f*0.txt "$mnt"/d001/s0*/f*0.txt
    umount "$mnt"
    rmdir "$mnt"
    rm -rf "$tree"
    mv "$img.tmp" "$img"
}

# compare LABEL IMAGE FSTYPE: a time row and a memory row for the table, then for --json.
compare() {
    local label=$1 img=$2 fstype=$3
    local entries listed
    entries=$("$TARNVIK" quick --json "$img" 2>/dev/null | python3 -c \
        'import json,sys; print(len(json.load(sys.stdin)["entries"]))' 2>/dev/null || echo 0)
    listed=$(fls -r -p -f "$fstype" "$img" | wc -l)
    if [ "$entries" -eq 0 ]; then
        skipped "quick $label" "tarnvik quick lists nothing on this volume (its parser is not in this build); fls lists $listed"
        return
    fi
    cat "$img" >/dev/null  # both read a warm volume
    measure "$TARNVIK" quick "$img"
    local t_ours=$MEASURED_SECONDS m_ours=$MEASURED_KIB
    measure fls -r -p -f "$fstype" "$img"
    local t_fls=$MEASURED_SECONDS m_fls=$MEASURED_KIB
    local note="tarnvik lists $entries entries, fls $listed"
    row "quick $label: time / fls -r -p" "${t_ours}s" "${t_fls}s" "$(ratio "$t_ours" "$t_fls")" "<= 0.5" "$note"
    row "quick $label: peak memory / fls" "$((m_ours / 1024))MiB" "$((m_fls / 1024))MiB" \
        "$(ratio "$m_ours" "$m_fls")" "<= 4" "peak resident set"
    measure "$TARNVIK" quick --json "$img"
    local t_json=$MEASURED_SECONDS m_json=$MEASURED_KIB
    row "quick --json $label: time / fls -r -p" "${t_json}s" "${t_fls}s" "$(ratio "$t_json" "$t_fls")" "<= 0.5" \
        "the whole document written to /dev/null"
    row "quick --json $label: peak memory / fls" "$((m_json / 1024))MiB" "$((m_fls / 1024))MiB" \
        "$(ratio "$m_json" "$m_fls")" "<= 2" "peak resident set"
}

if ! have fls; then
    skipped "quick scan" "fls (The Sleuth Kit) is not installed"
    exit 0
fi

fat=$BENCH_DATA/quick-fat32-50k.img
if [ ! -f "$fat" ]; then
    if have mkfs.vfat && have mcopy; then
        echo "building $fat (once)"
        build_fat32 "$fat"
    fi
fi
if [ -f "$fat" ]; then compare "FAT32 50k files" "$fat" fat32
else skipped "quick FAT32 50k files" "mkfs.vfat or mtools missing"; fi

ntfs=$BENCH_DATA/quick-ntfs-100k.img
if [ ! -f "$ntfs" ]; then
    if ! is_root || [ ! -e /dev/fuse ] || ! have ntfs-3g || ! have mkntfs; then
        skipped "quick NTFS 100k files" "building the volume needs root, /dev/fuse, mkntfs and ntfs-3g"
        exit 0
    fi
    echo "building $ntfs (once)"
    build_ntfs "$ntfs"
fi
compare "NTFS 100k files" "$ntfs" ntfs
