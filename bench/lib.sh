# Shared by the bench/compare-*.sh scripts (sourced, not run): where the build and the cached
# data live, timing with peak memory, and the rows of the one results table.
#
# Every comparison runs both commands in the same run on the same data, so only ratios are
# reported as results; absolute seconds are kept alongside for reading.

BENCH_BUILD=${BENCH_BUILD:?set by scripts/run-benchmarks.sh}
BENCH_DATA=${BENCH_DATA:-$BENCH_BUILD/bench-data}
BENCH_TABLE=${BENCH_TABLE:-$BENCH_BUILD/bench-table.tsv}
BENCH_RUNS=${BENCH_RUNS:-3}
TARNVIK=${TARNVIK:-$BENCH_BUILD/cli/tarnvik}
mkdir -p "$BENCH_DATA"

have() { command -v "$1" >/dev/null 2>&1; }
is_root() { [ "$(id -u)" -eq 0 ]; }

# median_seconds NS...: the median of the nanosecond counts, in seconds with three decimals.
median_seconds() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p" | awk '{ printf "%.3f", $1 / 1e9 }'; }
# range_seconds NS...: the smallest and the largest of the counts, in seconds, as "MIN-MAX".
range_seconds() { printf '%s\n' "$@" | sort -n | sed -n '1p;$p' | awk '{ printf "%s%.3f", (NR > 1 ? "-" : ""), $1 / 1e9 }'; }

# measure CMD...: runs CMD (through sh -c when given one string) BENCH_RUNS times with its
# output discarded. Sets MEASURED_SECONDS (median wall time), MEASURED_KIB (largest peak
# resident set, from /usr/bin/time) and MEASURED_OK (1 when every run exited 0).
measure() {
    local times=() kib=0 ok=1 i start end peak
    local stats
    stats=$(mktemp)
    for ((i = 0; i < BENCH_RUNS; i++)); do
        start=$(date +%s%N)
        if ! /usr/bin/time -f '%M' -o "$stats" "$@" >/dev/null 2>&1; then ok=0; fi
        end=$(date +%s%N)
        times+=($((end - start)))
        peak=$(tail -n 1 "$stats")
        [[ "$peak" =~ ^[0-9]+$ ]] && ((peak > kib)) && kib=$peak
    done
    rm -f "$stats"
    MEASURED_SECONDS=$(median_seconds "${times[@]}")
    MEASURED_KIB=$kib
    MEASURED_OK=$ok
}

# measure_in_turn NAME...: runs the commands held in the arrays NAME... one after the other,
# round after round (BENCH_TURNS rounds, default 5), their output discarded. Taken in turn, a
# drift of the machine (a virtual disk whose host cache comes and goes, for seconds at a time)
# falls on each of them alike, where runs of one command after those of the other would give it
# to one alone. When BEFORE_EACH is set, `$BEFORE_EACH NAME` runs before each run, outside the
# time. Sets TURN_SECONDS[NAME] (median wall time), TURN_RANGE[NAME] (its "MIN-MAX") and
# TURN_OK[NAME] (1 when every run exited 0).
declare -A TURN_SECONDS TURN_RANGE TURN_OK
measure_in_turn() {
    local rounds=${BENCH_TURNS:-5} i name start end
    local -A times=()
    for name in "$@"; do TURN_OK[$name]=1; done
    for ((i = 0; i < rounds; i++)); do
        for name in "$@"; do
            local -n cmd=$name
            [ -n "${BEFORE_EACH:-}" ] && "$BEFORE_EACH" "$name"
            start=$(date +%s%N)
            "${cmd[@]}" >/dev/null 2>&1 || TURN_OK[$name]=0
            end=$(date +%s%N)
            times[$name]+="$((end - start)) "
            unset -n cmd
        done
    done
    # Each command's counts are one space-separated list, split into words here on purpose.
    for name in "$@"; do
        TURN_SECONDS[$name]=$(median_seconds ${times[$name]})
        TURN_RANGE[$name]=$(range_seconds ${times[$name]})
    done
}

# ratio A B: A / B with three decimals, "n/a" when B is zero.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "n/a"; else printf "%.3f", a / b }'; }

# row NAME TARNVIK OTHER RATIO TARGET NOTE: one line of the results table. TARGET is "<= X" or
# ">= X" against RATIO, or "-" for rows given for comparison only.
row() {
    local name=$1 ours=$2 theirs=$3 r=$4 target=$5 note=${6:-}
    local met="-"
    if [[ "$r" != "n/a" && "$target" != "-" ]]; then
        local op=${target%% *} bound=${target#* }
        met=$(awk -v r="$r" -v b="$bound" -v op="$op" \
            'BEGIN { ok = (op == "<=") ? (r <= b) : (r >= b); print ok ? "yes" : "NO" }')
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$ours" "$theirs" "$r" "$target" "$met" "$note" >>"$BENCH_TABLE"
}

# skipped NAME REASON: a row that could not be measured here, with the reason.
skipped() { printf '%s\t-\t-\tn/a\t-\t-\tskipped: %s\n' "$1" "$2" >>"$BENCH_TABLE"; }

# tarnvik_supports SUBCOMMAND: whether this build's tarnvik has that subcommand working (the
# placeholder subcommands say "is not available yet").
tarnvik_supports() {
    ! "$TARNVIK" "$1" --help 2>&1 | grep -q "not available yet"
}
