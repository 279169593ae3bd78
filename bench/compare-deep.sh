#!/usr/bin/env bash
# Deep scan against reading the image and against PhotoRec: a 2 GiB image of pseudo-random
# bytes with real files planted in it (made here with ImageMagick, sox, sqlite3, xz, gzip, zip
# and 7z), warm in the page cache. Rows: `tarnvik deep` / `cat IMAGE > /dev/null`, PhotoRec /
# `tarnvik deep`, the reference sweep / `tarnvik deep`, and the first row again on a read-only
# loop device of the image when run as root.
#   bench/compare-deep.sh BUILD_DIR
set -euo pipefail
export BENCH_BUILD=${BENCH_BUILD:-$(cd "$1" && pwd)}
source "$(dirname "$0")/lib.sh"

image=$BENCH_DATA/deep-2g.img
image_bytes=$((2 * 1024 * 1024 * 1024))

# The files to plant, each made by the tool that writes that format.
make_files() {
    local dir=$1
    mkdir -p "$dir"
    (
        cd "$dir"
        local i
        for i in 1 2 3; do
            convert -size $((320 * i))x$((240 * i)) -seed $i plasma:fractal -quality 85 "photo$i.jpg"
            convert -size $((200 * i))x$((150 * i)) -seed $i plasma:fractal "image$i.png"
        done
        convert -size 200x200 -seed 7 plasma: small.gif
        convert -size 256x256 -seed 8 plasma: picture.bmp
        convert -size 256x256 -seed 9 plasma: picture.tif
        sox -n -r 44100 -c 2 tone.wav synth 2 sine 440 2>/dev/null
        sox -n tone.aiff synth 1 sine 300 2>/dev/null
        sox -n tone.au synth 1 sine 300 2>/dev/null
        sox -n tone.flac synth 1 sine 300 2>/dev/null || true
        sox -n tone.ogg synth 1 sine 300 2>/dev/null || true
        sqlite3 table.sqlite "create table t(x); insert into t values(randomblob(50000));"
        seq 1 50000 | xz >numbers.xz
        seq 1 50000 | gzip >numbers.gz
        zip -q archive.zip image1.png tone.wav
        if have 7z; then 7z a -bd archive.7z picture.bmp >/dev/null; fi
    )
}

build_image() {
    local files
    files=$(mktemp -d)
    make_files "$files"
    rm -f "$image.tmp"
    { openssl enc -aes-128-ctr -K 7461726e76696b2d62656e63682d3031 -iv 0 -in /dev/zero 2>/dev/null || true; } |
        head -c "$image_bytes" >"$image.tmp"
    # 400 copies at pseudo-random sector-aligned offsets, one to each 5 MiB slot of the image,
    # so no two overlap.
    python3 - "$image.tmp" "$files" "$image_bytes" <<'EOF'
import os, random, sys
path, folder, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = sorted(os.listdir(folder))
blobs = [open(os.path.join(folder, n), "rb").read() for n in names]
rng = random.Random(3)
slot = 5 * 1024 * 1024
with open(path, "r+b") as img:
    for i in range(400):
        blob = blobs[i % len(blobs)]
        start = i * slot + rng.randrange(0, (slot - len(blob)) // 512) * 512
        if start + len(blob) > size:
            break
        img.seek(start)
        img.write(blob)
EOF
    rm -rf "$files"
    mv "$image.tmp" "$image"
}

if ! tarnvik_supports deep; then
    skipped "deep scan" "tarnvik deep is not in this build"
    exit 0
fi
if [ ! -f "$image" ]; then
    echo "building $image (once)"
    build_image
fi

cat "$image" >/dev/null  # warm
measure cat "$image"
t_cat=$MEASURED_SECONDS
measure "$TARNVIK" deep "$image"
t_deep=$MEASURED_SECONDS
m_deep=$MEASURED_KIB
found=$("$TARNVIK" deep --json "$image" 2>/dev/null | grep -c '"offset"' || true)
row "deep 2 GiB image: time / cat" "${t_deep}s" "${t_cat}s" "$(ratio "$t_deep" "$t_cat")" "<= 2" \
    "warm page cache; $found files carved"
row "deep 2 GiB image: peak memory / 128 MiB" "$((m_deep / 1024))MiB" "128MiB" "$(ratio "$m_deep" 131072)" "<= 1" \
    "whole process, carved list included"

if have photorec; then
    out=$(mktemp -d)
    measure bash -c 'rm -rf "$0"/recup*; photorec /d "$0/recup" /cmd "$1" search </dev/null' "$out" "$image"
    t_photorec=$MEASURED_SECONDS
    recovered=$(find "$out" -type f -path '*recup*' | wc -l)
    rm -rf "$out"
    row "deep 2 GiB image: PhotoRec / tarnvik" "${t_deep}s" "${t_photorec}s" "$(ratio "$t_photorec" "$t_deep")" \
        ">= 8" "photorec /cmd IMAGE search, $recovered files written"
else
    skipped "deep vs PhotoRec" "photorec is not installed"
fi

reference=$BENCH_BUILD/bench/bench_reference_sweep
if [ -x "$reference" ]; then
    measure "$reference" --image "$image"
    t_ref=$MEASURED_SECONDS
    row "deep 2 GiB image: reference sweep / tarnvik" "${t_deep}s" "${t_ref}s" "$(ratio "$t_ref" "$t_deep")" "-" \
        "the one-byte-per-lookup sweep the fast one must match"
else
    skipped "deep reference sweep" "bench_reference_sweep is not in this build"
fi

if is_root && have losetup && have blockdev; then
    loop=$(losetup -f --show -r "$image")
    trap 'losetup -d "$loop"' EXIT
    # The sweep tells the kernel to drop a block device's swept pages, so each run starts with
    # the loop device's own cache empty (the image file stays cached beneath it); cat gets the
    # same start.
    measure sh -c 'blockdev --flushbufs "$0" && cat "$0"' "$loop"
    t_cat_loop=$MEASURED_SECONDS
    measure sh -c 'blockdev --flushbufs "$0" && "$1" deep "$0"' "$loop" "$TARNVIK"
    t_deep_loop=$MEASURED_SECONDS
    row "deep 2 GiB loop device: time / cat" "${t_deep_loop}s" "${t_cat_loop}s" \
        "$(ratio "$t_deep_loop" "$t_cat_loop")" "<= 2" "read-only loop device of the same image, its cache dropped first"
else
    skipped "deep loop device" "needs root, losetup and blockdev"
fi
