# The planted-file image of the deep-scan comparisons (sourced by compare-deep.sh, not run): real
# files made by the tools that write each format, several of each, planted into 2 GiB at
# 4096-aligned, 512-aligned and odd offsets, over pseudo-random, zero and text-like background,
# some back to back with one of their own type; a list of what was planted where goes beside it.
#   deep_corpus_build IMAGE      writes IMAGE and IMAGE.planted (offset, length, format, name)

# make_corpus_files DIR: three or more files per format, some of them holding other formats'
# headers (a stored ZIP and a tar of images, an ISO 9660 volume, a PDF holding a JPEG, SQLite
# holding PNG blobs).
make_corpus_files() {
    local dir=$1 i
    mkdir -p "$dir"
    (
        cd "$dir"
        for i in 1 2 3; do
            local w=$((160 * i)) h=$((120 * i))
            convert -size ${w}x$h -seed $i plasma:fractal -quality 85 "jpeg_$i.jpg"
            convert -size ${w}x$h -seed $i plasma:fractal "png_$i.png"
            convert -size $((w / 2))x$((h / 2)) -seed $i plasma: "gif_$i.gif"
            convert -size ${w}x$h -seed $i plasma: "bmp_$i.bmp"
            convert -size ${w}x$h -seed $i plasma: "tiff_$i.tif"
            convert -size $((32 * i))x$((32 * i)) -seed $i plasma: "psd_$i.psd"
            convert -size $((16 * i))x$((16 * i)) -seed $i plasma: "ico_$i.ico"
            convert -size $((64 * i))x$((64 * i)) -seed $i plasma: "webp_$i.webp"
            exiftool -q -overwrite_original -Artist="Planted $i" -Comment="PK ustar %PDF" "jpeg_$i.jpg"
            sox -n -r 44100 -c 2 "wav_$i.wav" synth $i sine $((300 * i)) 2>/dev/null
            sox -n "aiff_$i.aiff" synth $i sine $((200 * i)) 2>/dev/null
            sox -n "flac_$i.flac" synth $i sine $((250 * i)) 2>/dev/null
            sox -n "ogg_$i.ogg" synth $i sine $((350 * i)) 2>/dev/null
            ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i sine=f=$((400 * i)):d=$i -c:a libmp3lame "mp3_$i.mp3"
            ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=${w}x$h:rate=25 -t $i -c:v libx264 \
                -pix_fmt yuv420p "mp4_$i.mp4"
            ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=${w}x$h:rate=25 -t $i -c:v mpeg4 "mov_$i.mov"
            ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i sine=f=$((500 * i)):d=$i -c:a aac "m4a_$i.m4a"
            ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=${w}x$h:rate=25 -t $i -c:v mpeg4 \
                "mkv_$i.mkv"
            ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=${w}x$h:rate=25 -t $i -c:v mpeg2video \
                -f vob "mpg_$i.mpg"
            seq 1 $((20000 * i)) >"numbers_$i.txt"
            xz -k -c "numbers_$i.txt" >"xz_$i.xz"
            zstd -q -c "numbers_$i.txt" >"zst_$i.zst"
            lz4 -q -c "numbers_$i.txt" >"lz4_$i.lz4"
            gzip -c "numbers_$i.txt" >"gz_$i.gz"
            bzip2 -c "numbers_$i.txt" >"bz2_$i.bz2"
            7z a -bd -bso0 "7z_$i.7z" "numbers_$i.txt" "bmp_$i.bmp" >/dev/null
            if have gcab; then gcab -c -z "cab_$i.cab" "numbers_$i.txt" "bmp_$i.bmp" >/dev/null; fi
            if have gsf; then gsf createole "ole2_$i.ole" "numbers_$i.txt" "png_$i.png" >/dev/null; fi
            if have enscript; then enscript -q --language=rtf -o "rtf_$i.rtf" "numbers_$i.txt"; fi
            zip -q "zip_$i.zip" "numbers_$i.txt" "wav_$i.wav"
            zip -q -0 "zipstored_$i.zip" "png_$i.png" "jpeg_$i.jpg"
            tar -cf "tar_$i.tar" "png_$i.png" "jpeg_$i.jpg" "numbers_$i.txt"
            sqlite3 "sqlite_$i.sqlite" "create table t(x); insert into t select randomblob($((20000 * i))) from \
                (select 1 union all select 2); create table p(b); insert into p values(readfile('png_$i.png'));"
            gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="pdf_$i.pdf" \
                -c "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Planted $i) show showpage"
            gs -q --permit-file-read="$PWD/" -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o "pdfjpeg_$i.pdf" \
                /usr/share/ghostscript/*/lib/viewjpeg.ps -c "($PWD/jpeg_$i.jpg) viewJPEG"
            mkdir -p "iso_$i" && cp "jpeg_$i.jpg" "png_$i.png" "iso_$i/"
            genisoimage -quiet -o "iso_$i.iso" "iso_$i" && rm -rf "iso_$i"
            printf '#include <stdio.h>\nint main(void) { puts("planted %d"); return %d; }\n' $i $i >"prog_$i.c"
            gcc -O$((i - 1)) -o "elf_$i.elf" "prog_$i.c"
            if have x86_64-w64-mingw32-gcc; then x86_64-w64-mingw32-gcc -O$((i - 1)) -o "exe_$i.exe" "prog_$i.c"; fi
            if have javac; then
                mkdir -p "java_$i" && printf 'public class P%d { public static void main(String[] a) { System.out.println(%d); } }\n' \
                    $i $i >"java_$i/P$i.java" && javac "java_$i/P$i.java" && mv "java_$i/P$i.class" "class_$i.class"
                rm -rf "java_$i"
            fi
            if have wasm-ld; then
                printf 'int add%d(int a, int b) { return a * %d + b; }\n' $i $i >"w_$i.c"
                clang --target=wasm32 -nostdlib -Wl,--no-entry -Wl,--export-all -O2 -o "wasm_$i.wasm" "w_$i.c" || true
                rm -f "w_$i.c"
            fi
            rm -f "prog_$i.c"
        done
        rm -f numbers_*.txt
    )
}

deep_corpus_build() {
    local image=$1 files
    files=$(mktemp -d)
    make_corpus_files "$files"
    rm -f "$image.tmp"
    { openssl enc -aes-128-ctr -K 7461726e76696b2d62656e63682d3031 -iv 0 -in /dev/zero 2>/dev/null || true; } |
        head -c $((2 * 1024 * 1024 * 1024)) >"$image.tmp"
    python3 - "$image.tmp" "$files" >"$image.planted.tmp" <<'PY'
import os, random, sys
path, folder = sys.argv[1], sys.argv[2]
names = sorted(os.listdir(folder))
blobs = {n: open(os.path.join(folder, n), "rb").read() for n in names}
rng = random.Random(5)
words = (b"the of and to in is that for it as with was on be by at this from or which record total file "
         b"system disk backup archive report table value number name user data page line copy").split()
slot = 5 * 1024 * 1024
size = os.path.getsize(path)
slots = size // slot
order = [names[i % len(names)] for i in range(slots)]
rng.shuffle(order)
with open(path, "r+b") as img:
    for i, name in enumerate(order):
        base = i * slot
        background = i % 3  # pseudo-random bytes as written, zeros, or lines of text
        if background == 1:
            img.seek(base); img.write(bytes(slot))
        elif background == 2:
            text = bytearray()
            while len(text) < slot:
                text += b" ".join(rng.choice(words) for _ in range(rng.randrange(4, 14))) + b"\n"
                if rng.randrange(200) == 0:
                    text += b"tar: the archive is in ustar format\n"  # text that merely holds a header
            img.seek(base); img.write(bytes(text[:slot]))
        blob = blobs[name]
        align = (4096, 512, 1)[(i // 3) % 3]
        copies = 2 if i % 7 == 0 and 2 * len(blob) + 8192 < slot else 1  # back to back with its own type
        room = slot - copies * (len(blob) + align) - 1
        if room <= 0:
            continue
        start = base + rng.randrange(0, room) // align * align
        if align == 1 and start % 2 == 0:
            start += 1  # odd offsets
        for _ in range(copies):
            img.seek(start); img.write(blob)
            print(start, len(blob), name.split("_")[0], name)
            start = (start + len(blob) + align - 1) // align * align
            if align == 1:
                start += 3
PY
    rm -rf "$files"
    mv "$image.planted.tmp" "$image.planted"
    mv "$image.tmp" "$image"
}
