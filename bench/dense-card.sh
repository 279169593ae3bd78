# The dense cards of the deep-scan comparisons (sourced by compare-dense.sh, not run): a memory
# card full of small pictures, as a camera or a phone leaves one, JPEGs of about 11 KB (every
# other one with an EXIF date, written by exiftool) and PNGs of about 8 KB made by ImageMagick's
# convert, one after the other in a shuffled order, each starting on the next 512-byte sector
# (where a file system with small clusters puts them, and where PhotoRec looks for them), to
# the end of the card. A list of what lies where goes beside it.
#   dense_card_build IMAGE MIB   writes IMAGE (MIB MiB) and IMAGE.planted (offset length format name)

# make_dense_pictures DIR: 128 JPEGs and 128 PNGs, each of its own fractal, in a few sizes.
make_dense_pictures() {
    local dir=$1 i
    mkdir -p "$dir"
    (
        cd "$dir" || exit 1
        for ((i = 1; i <= 128; i++)); do
            convert -size $((256 + 4 * (i % 8)))x$((192 + 2 * (i % 5))) -seed $i plasma:fractal -quality 85 "jpeg_$i.jpg"
            convert -size $((60 + i % 9))x$((52 + i % 7)) -seed $i plasma:fractal -depth 8 -strip "png_$i.png"
        done
        exiftool -q -overwrite_original -DateTimeOriginal="2024:05:06 07:08:09" jpeg_*[02468].jpg
    )
}

dense_card_build() {
    local image=$1 mib=$2
    local pictures=$BENCH_DATA/dense-pictures
    [ -f "$pictures/png_128.png" ] || make_dense_pictures "$pictures"
    python3 - "$image" "$mib" "$pictures" <<'EOF'
import os, random, sys
image, mib, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
size = mib * 1024 * 1024
names = sorted(n for n in os.listdir(folder) if n.endswith((".jpg", ".png")))
data = {n: open(os.path.join(folder, n), "rb").read() for n in names}
rng = random.Random(mib)
with open(image + ".tmp", "wb") as out, open(image + ".planted.tmp", "w") as planted:
    pos = 0
    while True:
        name = rng.choice(names)
        body = data[name]
        if pos + len(body) > size:
            break
        out.seek(pos)
        out.write(body)
        planted.write("%d %d %s %s\n" % (pos, len(body), "jpeg" if name.endswith(".jpg") else "png", name))
        pos = (pos + len(body) + 511) // 512 * 512
    out.truncate(size)
os.replace(image + ".planted.tmp", image + ".planted")
os.replace(image + ".tmp", image)
EOF
}
