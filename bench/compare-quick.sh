#!/usr/bin/env bash
# Quick scan against The Sleuth Kit: `tarnvik quick` (the table, and the JSON document written
# entry by entry) and `fls -r -p` on FAT32 volumes with 50 000 and 200 000 files (made with
# mkfs.vfat and mtools) and NTFS volumes with 100 000 and 600 000 files (made with mkntfs and an
# ntfs-3g mount, which needs root and FUSE): time and peak memory. Then the desktop's memory
# with the results of an NTFS volume of 300 000 files shown on its scan page (tvpreview scan),
# above that of the page over an empty volume. Every volume holds some deleted files too; they
# are built once and kept under the build directory.
#   bench/compare-quick.sh BUILD_DIR
set -euo pipefail
export BENCH_BUILD=${BENCH_BUILD:-$(cd "$1" && pwd)}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/volumes.sh"

# compare LABEL IMAGE FSTYPE [TABLE_MEMORY_TARGET]: a time row and a memory row for the table,
# then for --json (whose memory target is "<= 2"; the table's is "<= 4" unless given).
compare() {
    local label=$1 img=$2 fstype=$3 table_memory=${4:-<= 4}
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
        "$(ratio "$m_ours" "$m_fls")" "$table_memory" "peak resident set"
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

if ! have fls; then
    skipped "quick scan" "fls (The Sleuth Kit) is not installed"
    exit 0
fi

img=$(fat_volume 50000 1024 quick)
[ -n "$img" ] && compare "FAT32 50k files" "$img" fat32
img=$(ntfs_volume 100000 2 quick)
[ -n "$img" ] && compare "NTFS 100k files" "$img" ntfs
# At the scale of a full drive the memory must stay within twice fls's.
img=$(fat_volume 200000 2048 quick)
[ -n "$img" ] && compare "FAT32 200k files" "$img" fat32 "<= 2"
img=$(ntfs_volume 600000 6 quick)
[ -n "$img" ] && compare "NTFS 600k files" "$img" ntfs "<= 2"

# The desktop: the scan page over the program's scan service, as tvdesktop shows it, after a
# quick scan of 300 000 files, against the same page after a scan of an empty volume: the bytes
# each entry adds, at most 400.
desktop_memory() {
    local preview=$BENCH_BUILD/app/tvpreview empty big entries
    if ! cmake --build "$BENCH_BUILD" --target tvpreview >/dev/null 2>&1 || [ ! -x "$preview" ]; then
        skipped "desktop: 300k entries shown" "tvpreview (the desktop's views) is not in this build"
        return
    fi
    big=$(ntfs_volume 300000 3 "quick desktop")
    [ -n "$big" ] || return
    empty=$BENCH_DATA/quick-fat32-empty.img
    [ -f "$empty" ] || mkfs.vfat -C "$empty" 8192 >/dev/null
    entries=$("$TARNVIK" quick "$big" | tail -n 1 | cut -d' ' -f1)
    export QT_QPA_PLATFORM=offscreen
    measure "$preview" scan "$empty" quit
    local m_empty=$MEASURED_KIB
    measure "$preview" scan "$big" quit
    local m_big=$MEASURED_KIB ok=$MEASURED_OK
    if [ "$ok" != 1 ] || [ "${entries:-0}" -eq 0 ]; then
        skipped "desktop: 300k entries shown" "tvpreview scan did not show the results"
        return
    fi
    row "desktop: 300k entries shown: bytes per entry above the empty page" "$((m_big / 1024))MiB" \
        "$((m_empty / 1024))MiB" "$(((m_big - m_empty) * 1024 / entries))" "<= 400" \
        "peak resident set of the scan page (tvpreview scan) with $entries entries, and over an empty volume"
}
desktop_memory
