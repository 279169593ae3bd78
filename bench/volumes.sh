# The volumes of many small files that the quick-scan and recovery comparisons read (sourced
# after lib.sh, not run): FAT32 made with mkfs.vfat and mtools, NTFS with mkntfs and written
# through an ntfs-3g mount (root and FUSE), files of 0 to 9,000 pseudo-random bytes 100 to a
# folder, every tenth file of the first 2,000 deleted. Built once, kept under the build directory.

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

# build_fat32 IMAGE FILES MIB: a FAT32 volume of MIB MiB holding a tree of FILES files.
build_fat32() {
    local img=$1 files=$2 mib=$3 tree
    tree=$(mktemp -d)
    make_tree "$tree" "$files"
    rm -f "$img.tmp"
    mkfs.vfat -F 32 -s 8 -n BENCHFAT -C "$img.tmp" $((mib * 1024)) >/dev/null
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

# build_ntfs IMAGE FILES GIB: an NTFS volume of GIB GiB holding a tree of FILES files, written
# straight into its ntfs-3g mount.
build_ntfs() {
    local img=$1 files=$2 gib=$3 mnt
    mnt=$(mktemp -d)
    rm -f "$img.tmp"
    truncate -s "${gib}G" "$img.tmp"
    mkntfs -F -f -q -L BENCHNTFS "$img.tmp" 2>/dev/null
    ntfs-3g -o big_writes "$img.tmp" "$mnt"
    make_tree "$mnt" "$files"
    # Deleted records: every tenth file of the first folders.
    rm -f "$mnt"/d000/s0*/f*0.txt "$mnt"/d001/s0*/f*0.txt
    umount "$mnt"
    rmdir "$mnt"
    mv "$img.tmp" "$img"
}

# fat_volume FILES MIB ROW and ntfs_volume FILES GIB ROW: the path of the cached volume, built
# when missing; empty (and a skipped row named ROW and the volume) when it cannot be built here.
fat_volume() {
    local img=$BENCH_DATA/quick-fat32-$(($1 / 1000))k.img
    if [ ! -f "$img" ] && have mkfs.vfat && have mcopy; then
        echo "building $img (once)" >&2
        build_fat32 "$img" "$1" "$2" >&2
    fi
    if [ -f "$img" ]; then echo "$img"
    else skipped "$3 FAT32 $(($1 / 1000))k files" "mkfs.vfat or mtools missing"; fi
}
ntfs_volume() {
    local img=$BENCH_DATA/quick-ntfs-$(($1 / 1000))k.img
    if [ ! -f "$img" ] && is_root && [ -e /dev/fuse ] && have ntfs-3g && have mkntfs; then
        echo "building $img (once)" >&2
        build_ntfs "$img" "$1" "$2" >&2
    fi
    if [ -f "$img" ]; then echo "$img"
    else skipped "$3 NTFS $(($1 / 1000))k files" "building the volume needs root, /dev/fuse, mkntfs and ntfs-3g"; fi
}
