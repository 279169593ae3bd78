#!/usr/bin/env bash
# Deep scan against reading the image and against PhotoRec, on the 2 GiB image of real files that
# bench/deep-corpus.sh plants (every format with a structure walk, several of each, at aligned
# and odd offsets over random, zero and text background), warm in the page cache. Rows:
# `tarnvik deep` / `cat IMAGE > /dev/null`, PhotoRec / `tarnvik deep`, the planted files carved
# exactly and missed by each (the table per format is printed, and kept as deep-exact.tsv beside
# the table), the files carved per file planted, the reference sweep / `tarnvik deep`; as root on a
# read-only loop device of the image, warm beneath its own cache and cold against
# `dd bs=1M iflag=direct`; and the carves of a deep scan of compare-quick.sh's NTFS volume of
# 100,000 small files per file on it.
#   bench/compare-deep.sh BUILD_DIR
set -euo pipefail
export BENCH_BUILD=${BENCH_BUILD:-$(cd "$1" && pwd)}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/deep-corpus.sh"

image=$BENCH_DATA/deep-corpus-2g.img

# drop_caches NAME: before a cold run of the command in the array NAME, every cache of the loop
# device and the page cache are dropped; the program is then started once with --help, so
# that the run reads the device cold and not the program's own files and libraries (dropped
# with the rest).
drop_caches() {
    local -n cmd=$1
    sync
    echo 3 >/proc/sys/vm/drop_caches
    blockdev --flushbufs "$loop"
    "${cmd[0]}" --help >/dev/null 2>&1 || true
}

if ! tarnvik_supports deep; then
    skipped "deep scan" "tarnvik deep is not in this build"
    exit 0
fi
if [ ! -f "$image" ] || [ ! -f "$image.planted" ]; then
    echo "building $image (once)"
    deep_corpus_build "$image"
fi
planted=$(wc -l <"$image.planted")
carves=$(mktemp)
trap 'rm -f "$carves"' EXIT

cat "$image" >/dev/null  # warm
measure cat "$image"
t_cat=$MEASURED_SECONDS
measure "$TARNVIK" deep "$image"
t_deep=$MEASURED_SECONDS
m_deep=$MEASURED_KIB
"$TARNVIK" deep --json "$image" >"$carves" 2>/dev/null || true
found=$(grep -c '"record":"file"' "$carves" || true)
row "deep 2 GiB image: time / cat" "${t_deep}s" "${t_cat}s" "$(ratio "$t_deep" "$t_cat")" "<= 1.5" \
    "warm page cache; $found files carved, $planted planted"
row "deep 2 GiB image: peak memory / 128 MiB" "$((m_deep / 1024))MiB" "128MiB" "$(ratio "$m_deep" 131072)" "<= 1" \
    "whole process, carved list included"

# exact_rows TOOL: the rows of one tool's totals from deep-exact.py's last lines.
exact_rows() {
    local tool=$1 total n exact missed carved
    read -r total n exact missed carved < <(grep "^total $tool " "$BENCH_BUILD/deep-exact.tsv" | cut -d' ' -f2-)
    row "deep 2 GiB image: $tool planted files carved exactly" "$exact" "$n" "$(ratio "$exact" "$n")" \
        "$([ "$tool" = tarnvik ] && echo ">= 0.95" || echo -)" "same offset and length; $missed not found at all"
    row "deep 2 GiB image: $tool files carved / planted" "$carved" "$n" "$(ratio "$carved" "$n")" \
        "$([ "$tool" = tarnvik ] && echo "<= 2" || echo -)" "every file written or reported"
}

photorec_out=
if have photorec; then
    photorec_out=$(mktemp -d)
    # The last run's files stay for the count of exact carves.
    measure bash -c 'rm -rf "$0"/recup*; photorec /d "$0/recup" /cmd "$1" search </dev/null' "$photorec_out" "$image"
    t_photorec=$MEASURED_SECONDS
    recovered=$(find "$photorec_out" -type f -path '*recup*' | wc -l)
    row "deep 2 GiB image: PhotoRec / tarnvik" "${t_deep}s" "${t_photorec}s" "$(ratio "$t_photorec" "$t_deep")" \
        ">= 10" "photorec /cmd IMAGE search, $recovered files written"
else
    skipped "deep vs PhotoRec" "photorec is not installed"
fi
python3 "$(dirname "$0")/deep-exact.py" "$image.planted" "$carves" ${photorec_out:+"$photorec_out"} \
    >"$BENCH_BUILD/deep-exact.tsv"
grep -v '^total ' "$BENCH_BUILD/deep-exact.tsv" | column -t -s $'\t'
exact_rows tarnvik
[ -n "$photorec_out" ] && exact_rows photorec
[ -n "$photorec_out" ] && rm -rf "$photorec_out"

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
    trap 'losetup -d "$loop"; rm -f "$carves"' EXIT
    # The sweep tells the kernel to drop a block device's swept pages, so each run starts with
    # the loop device's own cache empty (the image file stays cached beneath it); cat gets the
    # same start.
    measure sh -c 'blockdev --flushbufs "$0" && cat "$0"' "$loop"
    t_cat_loop=$MEASURED_SECONDS
    measure sh -c 'blockdev --flushbufs "$0" && "$1" deep "$0"' "$loop" "$TARNVIK"
    t_deep_loop=$MEASURED_SECONDS
    row "deep 2 GiB loop device: time / cat" "${t_deep_loop}s" "${t_cat_loop}s" \
        "$(ratio "$t_deep_loop" "$t_cat_loop")" "<= 2" "read-only loop device of the same image, its cache dropped first"
    # Cold: nothing of the image in memory, as on a drive just attached. Beside them the floor
    # under any scan of the device: the same cold pass with nothing done but reading, then with
    # every byte loaded once on a second thread (read_every_byte.cpp).
    cold_dd=(dd if="$loop" of=/dev/null bs=1M iflag=direct)
    cold_deep=("$TARNVIK" deep "$loop")
    floor=$BENCH_BUILD/bench/read_every_byte
    cold_read=("$floor" "$loop" --no-look)
    cold_look=("$floor" "$loop")
    cold=(cold_dd cold_deep)
    [ -x "$floor" ] && cold+=(cold_read cold_look)
    BEFORE_EACH=drop_caches BENCH_TURNS=${BENCH_TURNS:-7} measure_in_turn "${cold[@]}"
    t_dd_cold=${TURN_SECONDS[cold_dd]}
    t_deep_cold=${TURN_SECONDS[cold_deep]}
    plan="rotational $(cat "/sys/block/${loop#/dev/}/queue/rotational")"
    row "deep 2 GiB loop device cold: time / dd bs=1M iflag=direct" "${t_deep_cold}s" "${t_dd_cold}s" \
        "$(ratio "$t_deep_cold" "$t_dd_cold")" "<= 1.1" \
        "page cache dropped before each run, runs taken in turn; loop device $plan"
    if [ -x "$floor" ]; then
        t_read_cold=${TURN_SECONDS[cold_read]}
        t_look_cold=${TURN_SECONDS[cold_look]}
        row "2 GiB loop device cold: one unbuffered pass / dd bs=1M iflag=direct" "${t_read_cold}s" \
            "${t_dd_cold}s" "$(ratio "$t_read_cold" "$t_dd_cold")" "-" \
            "read_every_byte --no-look: 1 MiB reads back to back into three 4 MiB pieces"
        row "2 GiB loop device cold: that pass, every byte loaded once / dd bs=1M iflag=direct" \
            "${t_look_cold}s" "${t_dd_cold}s" "$(ratio "$t_look_cold" "$t_dd_cold")" "-" \
            "read_every_byte: a second thread loads each piece once; nothing else is done"
    fi
else
    skipped "deep loop device" "needs root, losetup and blockdev"
fi

# The junk check: a volume of small files of no carvable format (pseudo-random bytes, text).
ntfs=$BENCH_DATA/quick-ntfs-100k.img
if [ -f "$ntfs" ]; then
    ntfs_files=100000
    ntfs_carved=$("$TARNVIK" deep --json "$ntfs" 2>/dev/null | grep -c '"record":"file"' || true)
    row "deep NTFS 100k small files: files carved / files on it" "$ntfs_carved" "$ntfs_files" \
        "$(ratio "$ntfs_carved" "$ntfs_files")" "<= 2" "the volume compare-quick.sh builds"
else
    skipped "deep NTFS 100k small files" "run compare-quick.sh first: it builds the volume"
fi
