#!/usr/bin/env bash
# Clone with verification against the usual pair of tools: `tarnvik clone --confirm ERASE`
# of the 2 GiB deep-scan image (built by compare-deep.sh, or here if missing), which flushes
# the image and verifies it as read back from the disk, against `dd bs=1M conv=fsync` copying
# it, dropping the copy's cached pages (`dd iflag=nocache count=0`) and `openssl dgst -sha256`
# of the copy, which then reads it from the disk too. The copies go next to the build, on the
# same file system for both, and are deleted (with the clone's map) before each run.
#   bench/compare-clone.sh BUILD_DIR
set -euo pipefail
export BENCH_BUILD=${BENCH_BUILD:-$(cd "$1" && pwd)}
source "$(dirname "$0")/lib.sh"

image=$BENCH_DATA/deep-2g.img
if ! tarnvik_supports clone; then
    skipped "clone" "tarnvik clone is not in this build"
    exit 0
fi
if [ ! -f "$image" ]; then
    echo "building $image (once)"
    { openssl enc -aes-128-ctr -K 7461726e76696b2d62656e63682d3031 -iv 0 -in /dev/zero 2>/dev/null || true; } |
        head -c $((2 * 1024 * 1024 * 1024)) >"$image.tmp"
    mv "$image.tmp" "$image"
fi

copy=$BENCH_DATA/clone-copy.img
# Each run starts, outside the time, without the copy (and the clone's map) of the run before,
# the file system synced, so that neither pays for freeing the other's blocks, and with the
# source warm again (the clone drops the pages it has copied, as it does on a drive). Both
# write to the same disk, so they are taken in turn.
fresh_start() {
    rm -f "$copy" "$copy.map"
    sync
    cat "$image" >/dev/null
}
clone_run=("$TARNVIK" clone --confirm ERASE "$image" "$copy")
dd_run=(bash -c 'dd if="$1" of="$0" bs=1M conv=fsync status=none &&
    dd if="$0" iflag=nocache count=0 status=none && openssl dgst -sha256 "$0"' "$copy" "$image")
BEFORE_EACH=fresh_start measure_in_turn clone_run dd_run
t_clone=${TURN_SECONDS[clone_run]}
ok_clone=${TURN_OK[clone_run]}
t_dd=${TURN_SECONDS[dd_run]}
rm -f "$copy" "$copy.map"
note="2 GiB image, warm source; both flush the copy and hash it from the disk; copies on $(df --output=fstype "$BENCH_DATA" | tail -n 1)"
[ "$ok_clone" = 1 ] || note="tarnvik clone FAILED; $note"
row "clone 2 GiB + verify from disk / dd conv=fsync + drop cache + openssl dgst" "${t_clone}s" "${t_dd}s" "$(ratio "$t_clone" "$t_dd")" "<= 1.0" "$note"
