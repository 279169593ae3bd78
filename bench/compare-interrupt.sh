#!/usr/bin/env bash
# How soon Ctrl-C is answered on a source that gives a megabit a second: nbdkit's rate filter
# (rate=1M) serves an image, nbdfuse makes it a file, and `tarnvik clone`, `tarnvik deep` (on the
# file and, as root, on a read-only loop device over it) and `tarnvik recover` (a FAT32 volume)
# each get SIGINT a few seconds into their run; the time from the signal to the end of the
# process is the latency. GNU ddrescue, given the same signal on the same file, is the other
# column of the clone row. Each row's ratio is the latency over one second, its target.
#   bench/compare-interrupt.sh BUILD_DIR
set -euo pipefail
export BENCH_BUILD=${BENCH_BUILD:-$(cd "$1" && pwd)}
source "$(dirname "$0")/lib.sh"

for tool in nbdkit nbdfuse fusermount3; do
    if ! have "$tool" || [ ! -e /dev/fuse ]; then
        skipped "Ctrl-C on a 1 Mbit/s source" "needs nbdkit, nbdfuse, fusermount3 and /dev/fuse"
        exit 0
    fi
done

work=$(mktemp -d "$BENCH_DATA/interrupt.XXXXXX")
mounts=()
loop=""
cleanup() {
    [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
    for m in "${mounts[@]}"; do fusermount3 -u "$m" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# serve IMAGE NAME: the image as a file at a megabit a second; sets SERVED.
serve() {
    local image=$1 name=$2
    mkdir -p "$work/$name"
    nbdfuse -P "$work/$name.pid" "$work/$name/disk" --command nbdkit -s --filter=rate file file="$image" rate=1M \
        >"$work/$name.log" 2>&1 &
    for _ in $(seq 100); do [ -s "$work/$name.pid" ] && [ -e "$work/$name/disk" ] && break; sleep 0.05; done
    mounts+=("$work/$name")
    SERVED=$work/$name/disk
}

# latency AFTER CMD...: starts CMD, sends SIGINT after AFTER seconds and measures the seconds
# from the signal to its end (BENCH_RUNS times, the median); sets LATENCY and LATENCY_OK (the
# exit status was 130, or 0 for ddrescue, which exits 0 when interrupted).
latency() {
    local after=$1
    shift
    local times=() ok=1 i start end status
    for ((i = 0; i < BENCH_RUNS; i++)); do
        rm -rf "$work/out" "$work"/copy* "$work/ck"
        # What an earlier run read is dropped from the served file's cache: the source is slow
        # for every byte, as a real one is.
        dd if="$SERVED" iflag=nocache count=0 status=none 2>/dev/null || true
        "$@" </dev/null >/dev/null 2>&1 &
        local pid=$!
        sleep "$after"
        start=$(date +%s%N)
        kill -INT "$pid"
        status=0
        wait "$pid" || status=$?
        end=$(date +%s%N)
        [ "$status" = 130 ] || [ "$status" = 0 ] || ok=0
        times+=($((end - start)))
    done
    LATENCY=$(median_seconds "${times[@]}")
    LATENCY_OK=$ok
}

image=$work/random.img
head -c $((64 * 1024 * 1024)) /dev/urandom >"$image"
serve "$image" random

latency 3 "$TARNVIK" clone "$SERVED" "$work/copy.img" --confirm ERASE
t_clone=$LATENCY ok_clone=$LATENCY_OK
if have ddrescue; then
    latency 3 ddrescue -f "$SERVED" "$work/copy-dd.img" "$work/copy-dd.map"
    t_dd=${LATENCY}s
else
    t_dd="-"
fi
note="the signal 3 s into the run; nbdkit rate=1M through nbdfuse; other: GNU ddrescue"
[ "$ok_clone" = 1 ] || note="tarnvik clone did not end as interrupted; $note"
row "Ctrl-C on a 1 Mbit/s source: clone stops within / 1 s" "${t_clone}s" "$t_dd" "$(ratio "$t_clone" 1)" "<= 1.0" "$note"

latency 3 "$TARNVIK" deep "$SERVED" --checkpoint "$work/ck"
row "Ctrl-C on a 1 Mbit/s source: deep (image file) stops within / 1 s" "${LATENCY}s" "1.000s" \
    "$(ratio "$LATENCY" 1)" "<= 1.0" "the signal 3 s into the run, after the first MiB read for the checkpoint"

if is_root && have losetup; then
    loop=$(losetup -f --show -r "$SERVED")
    latency 3 "$TARNVIK" deep "$loop"
    row "Ctrl-C on a 1 Mbit/s source: deep (loop device) stops within / 1 s" "${LATENCY}s" "1.000s" \
        "$(ratio "$LATENCY" 1)" "<= 1.0" "a read-only loop device over the served file"
    losetup -d "$loop"
    loop=""
else
    skipped "Ctrl-C on a 1 Mbit/s source: deep (loop device)" "needs root and losetup"
fi

if have mkfs.vfat && have mcopy; then
    volume=$work/volume.img
    truncate -s 64M "$volume"
    mkfs.vfat -F 32 "$volume" >/dev/null
    head -c $((8 * 1024 * 1024)) /dev/urandom >"$work/big.bin"
    mcopy -i "$volume" "$work/big.bin" ::BIG.BIN
    serve "$volume" volume
    latency 12 "$TARNVIK" recover "$SERVED" --out "$work/out"
    row "Ctrl-C on a 1 Mbit/s source: recover stops within / 1 s" "${LATENCY}s" "1.000s" "$(ratio "$LATENCY" 1)" \
        "<= 1.0" "the signal 12 s into the run, while an 8 MiB file of a FAT32 volume is recovered"
else
    skipped "Ctrl-C on a 1 Mbit/s source: recover" "needs mkfs.vfat and mcopy"
fi
