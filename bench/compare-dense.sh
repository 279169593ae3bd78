#!/usr/bin/env bash
# Deep scan of memory cards dense with small files (bench/dense-card.sh: 64 MiB and 512 MiB of
# JPEGs of about 11 KB and PNGs of about 8 KB back to back), warm in the page cache. Rows, each
# taken in turn with its peer round after round (BENCH_TURNS, default 7 for the listings, 5 for
# the recoveries): the listing, `tarnvik deep IMAGE`, against `cat IMAGE`; the planted files
# carved with their exact offset and length; and the recovery of every file, `tarnvik deep --out
# DIR IMAGE`, against `photorec /d DIR /cmd IMAGE search` followed by `sync -f DIR` (the same
# files on the same disk for both, flushed), then against PhotoRec alone (not flushed), beside
# tarnvik with its flushes made no-ops by eatmydata: what the recovery costs besides them.
#   bench/compare-dense.sh BUILD_DIR
set -euo pipefail
export BENCH_BUILD=${BENCH_BUILD:-$(cd "$1" && pwd)}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/dense-card.sh"

if ! tarnvik_supports deep; then
    skipped "deep dense card" "tarnvik deep is not in this build"
    exit 0
fi

out=$BENCH_DATA/dense-out  # on the disk of the bench data
fs=$(df --output=fstype "$BENCH_DATA" | tail -n 1)
carves=$(mktemp)
trap 'rm -f "$carves" "$carves.exact"; rm -rf "$out"' EXIT

# clear_output NAME: before a run of the command in the array NAME, the folder it writes to is
# emptied and everything written before is flushed, outside the time.
clear_output() {
    rm -rf "${out:?}/$1"
    mkdir -p "$out/$1"
    sync
}

# files_in DIR: the number of files written under DIR.
files_in() { find "$1" -type f | wc -l; }

# the range note of two commands measured in turn
ranges() { echo "tarnvik [${TURN_RANGE[$1]}]s, $3 [${TURN_RANGE[$2]}]s"; }

have photorec || skipped "deep --out dense card vs PhotoRec" "photorec is not installed"

for mib in 64 512; do
    image=$BENCH_DATA/dense-card-${mib}m.img
    if [ ! -f "$image" ] || [ ! -f "$image.planted" ]; then
        echo "building $image (once)"
        dense_card_build "$image" "$mib"
    fi
    planted=$(wc -l <"$image.planted")
    name="dense card $mib MiB"
    cat "$image" >/dev/null  # warm

    list_cat=(cat "$image")
    list_deep=("$TARNVIK" deep "$image")
    BENCH_TURNS=${BENCH_TURNS:-7} measure_in_turn list_cat list_deep
    "$TARNVIK" deep --json "$image" >"$carves" 2>/dev/null || true
    read -r _ _ n exact missed carved < <(python3 "$(dirname "$0")/deep-exact.py" "$image.planted" "$carves" |
        grep '^total tarnvik ')
    row "deep $name: listing time / cat" "${TURN_SECONDS[list_deep]}s" "${TURN_SECONDS[list_cat]}s" \
        "$(ratio "${TURN_SECONDS[list_deep]}" "${TURN_SECONDS[list_cat]}")" "<= 5" \
        "$planted JPEGs and PNGs, $carved carved; warm page cache; medians, $(ranges list_deep list_cat cat)"
    row "deep $name: planted files carved exactly" "$exact" "$n" "$(ratio "$exact" "$n")" ">= 0.95" \
        "same offset and length; $missed not found at all"

    have photorec || continue
    # Both write every file into a folder on the same disk; PhotoRec does not flush what it
    # writes, so sync -f does it for the same promise as tarnvik's: the files are on the disk.
    out_deep=("$TARNVIK" deep --out "$out/out_deep" "$image")
    out_photorec=(sh -c 'photorec /d "$0/recup" /cmd "$1" search </dev/null && sync -f "$0"' "$out/out_photorec" "$image")
    out_photorec_alone=(sh -c 'photorec /d "$0/recup" /cmd "$1" search </dev/null' "$out/out_photorec_alone" "$image")
    runs=(out_deep out_photorec out_photorec_alone)
    if have eatmydata; then
        out_deep_unflushed=(eatmydata "$TARNVIK" deep --out "$out/out_deep_unflushed" "$image")
        runs+=(out_deep_unflushed)
    fi
    BEFORE_EACH=clear_output BENCH_TURNS=${BENCH_TURNS:-5} measure_in_turn "${runs[@]}"
    written=$(files_in "$out/out_deep")
    python3 "$(dirname "$0")/deep-exact.py" "$image.planted" "$carves" "$out/out_photorec" >"$carves.exact"
    read -r _ _ _ pexact _ pcarved < <(grep '^total photorec ' "$carves.exact")
    row "deep --out $name: time / PhotoRec + sync -f" "${TURN_SECONDS[out_deep]}s" "${TURN_SECONDS[out_photorec]}s" \
        "$(ratio "${TURN_SECONDS[out_deep]}" "${TURN_SECONDS[out_photorec]}")" "<= 1.0" \
        "files on $fs, flushed: tarnvik $written, PhotoRec $pcarved ($pexact exact); $(ranges out_deep out_photorec PhotoRec)"
    row "deep --out $name: time / PhotoRec (not flushed)" "${TURN_SECONDS[out_deep]}s" \
        "${TURN_SECONDS[out_photorec_alone]}s" "$(ratio "${TURN_SECONDS[out_deep]}" "${TURN_SECONDS[out_photorec_alone]}")" \
        "-" "PhotoRec leaves its files to the page cache; $(ranges out_deep out_photorec_alone PhotoRec)"
    if have eatmydata; then
        row "deep --out $name, flushes made no-ops (eatmydata): time / PhotoRec (not flushed)" \
            "${TURN_SECONDS[out_deep_unflushed]}s" "${TURN_SECONDS[out_photorec_alone]}s" \
            "$(ratio "${TURN_SECONDS[out_deep_unflushed]}" "${TURN_SECONDS[out_photorec_alone]}")" "-" \
            "the same recovery without its fsync calls; $(ranges out_deep_unflushed out_photorec_alone PhotoRec)"
    else
        skipped "deep --out $name without flushes" "eatmydata is not installed"
    fi
    rm -rf "$out"
done
