#!/usr/bin/env bash
# Recovery of many small files against The Sleuth Kit: `tarnvik recover IMAGE --out DIR` against
# `tsk_recover -e IMAGE DIR` followed by `sync -f DIR` (tsk_recover leaves its files to the page
# cache; sync -f gives it tarnvik's promise: every file reported is on the disk), on an NTFS
# volume with 300,000 files and a FAT32 volume with 100,000 files (bench/volumes.sh). Both
# write into folders on the disk of the bench data, emptied and flushed before each run; the
# commands are taken in turn, round after round (BENCH_TURNS, default 5). The volumes are built
# once and kept under the build directory (2.4 GiB more while the recoveries run).
#   bench/compare-recover.sh BUILD_DIR
set -euo pipefail
export BENCH_BUILD=${BENCH_BUILD:-$(cd "$1" && pwd)}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/volumes.sh"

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

# The 300,000-file NTFS volume is the one the desktop's memory row of compare-quick.sh shows.
img=$(ntfs_volume 300000 3 recover)
[ -n "$img" ] && compare "NTFS 300k files" "$img"
img=$(fat_volume 100000 1536 recover)
[ -n "$img" ] && compare "FAT32 100k files" "$img"
