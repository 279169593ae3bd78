#!/usr/bin/env bash
# The lost-volume search against reading the image, and its memory on a terabyte. Rows:
# `tarnvik partitions --search` and `tarnvik quick --search --json` / `cat IMAGE > /dev/null` on
# the 2 GiB image of real files that bench/deep-corpus.sh plants (warm in the page cache), the
# same on the 512 MiB disk of tests/support/lost-disk.sh with each volume quick-formatted (as
# root, with FUSE), and the peak memory of the quick scan with the search on a 1 TiB source holding
# a lost NTFS volume of 2 million file records (bench/lost_memory), against 512 MiB.
#   bench/compare-search.sh BUILD_DIR
set -euo pipefail
export BENCH_BUILD=${BENCH_BUILD:-$(cd "$1" && pwd)}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/deep-corpus.sh"

image=$BENCH_DATA/deep-corpus-2g.img
if [ ! -f "$image" ] || [ ! -f "$image.planted" ]; then
    echo "building $image (once)"
    deep_corpus_build "$image"
fi

# search_rows NAME IMAGE NOTE: both searches against cat on IMAGE, warm.
search_rows() {
    local name=$1 img=$2 note=$3
    cat "$img" >/dev/null  # warm
    measure cat "$img"
    local t_cat=$MEASURED_SECONDS
    measure "$TARNVIK" partitions --search "$img"
    local t_partitions=$MEASURED_SECONDS
    measure sh -c '"$0" quick --search --json "$1" >/dev/null' "$TARNVIK" "$img"
    local t_quick=$MEASURED_SECONDS
    row "partitions --search $name: time / cat" "${t_partitions}s" "${t_cat}s" "$(ratio "$t_partitions" "$t_cat")" \
        "<= 1.5" "$note"
    row "quick --search $name: time / cat" "${t_quick}s" "${t_cat}s" "$(ratio "$t_quick" "$t_cat")" "<= 1.5" \
        "$note; volumes rebuilt from the metadata indexed in the same pass"
}

search_rows "2 GiB image" "$image" "warm page cache"

disk=$BENCH_DATA/lost-disk
if is_root && [ -e /dev/fuse ] && have mkfs.vfat && have mkntfs && have ntfs-3g && have mkfs.exfat &&
    have mount.exfat-fuse; then
    if [ ! -f "$disk/formatted/disk.img" ]; then
        echo "building $disk (once)"
        rm -rf "$disk" && mkdir -p "$disk/formatted"
        bash tests/support/lost-disk.sh make "$disk" 512
        cp --sparse=always "$disk/disk.img" "$disk/layout" "$disk/formatted/"
        bash tests/support/lost-disk.sh damage "$disk/formatted" quick-format
    fi
    search_rows "512 MiB disk, formatted" "$disk/formatted/disk.img" \
        "sfdisk + mkfs.vfat/mkntfs/mkfs.exfat disk, each volume quick-formatted again"
else
    skipped "search 512 MiB disk" "needs root, /dev/fuse, mkfs.vfat, mkntfs, ntfs-3g, mkfs.exfat and exfat-fuse"
fi

memory=$("$BENCH_BUILD/bench/lost_memory")
kib=$(sed -n 's/.* peak \([0-9]*\) KiB.*/\1/p' <<<"$memory")
entries=$(sed -n 's/.* entries \([0-9]*\),.*/\1/p' <<<"$memory")
row "quick --search 1 TiB source, 2 million records: peak memory / 512 MiB" "$((kib / 1024))MiB" "512MiB" \
    "$(ratio "$kib" 524288)" "<= 1" "$entries entries of a lost NTFS volume rebuilt and made in batches; ${memory##*, }"
