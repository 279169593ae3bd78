#!/usr/bin/env bash
# Runs every benchmark built in BUILD_DIR/bench, then the comparison scripts in bench/, and
# prints one table of the ratios they measured (also written as Markdown next to the build).
#   scripts/run-benchmarks.sh BUILD_DIR [compare-NAME ...]
# BENCH_RUNS (default 3) sets how many times each timed command runs (the median counts);
# BENCH_TURNS sets the rounds of the rows whose commands are taken in turn (the clone, 5; the
# cold loop device, 7; the dense cards' listings, 7, and their recoveries, 5; the recoveries at scale, 5);
# BENCH_SKIP_MICRO=1 leaves out the Google Benchmark executables.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
cd "$(dirname "$0")/.."

export BENCH_BUILD=$build
export BENCH_TABLE=$build/bench-table.tsv
: >"$BENCH_TABLE"

if [ "${BENCH_SKIP_MICRO:-0}" != 1 ]; then
  for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
  done
fi

scripts=()
if [ $# -gt 0 ]; then
  for name in "$@"; do scripts+=("bench/${name%.sh}.sh"); done
else
  # compare-quick first: compare-deep also scans the NTFS volume it builds.
  scripts+=(bench/compare-quick.sh)
  for s in bench/compare-*.sh; do [ -f "$s" ] && [ "$s" != bench/compare-quick.sh ] && scripts+=("$s"); done
fi
for s in "${scripts[@]}"; do
  echo "== $(basename "$s")"
  bash "$s" "$build"
done

header=$'Comparison\ttarnvik\tother\tratio\ttarget\tmet\tnote'
echo
echo "== Results ($(nproc) CPUs, $(date -u +%Y-%m-%dT%H:%MZ)); seconds are medians of ${BENCH_RUNS:-3} runs (clone: ${BENCH_TURNS:-5}, cold: ${BENCH_TURNS:-7}, dense listing: ${BENCH_TURNS:-7}, dense --out: ${BENCH_TURNS:-5}, recover: ${BENCH_TURNS:-5}, taken in turn)"
{ echo "$header"; cat "$BENCH_TABLE"; } | column -t -s $'\t'
{
  echo "| ${header//$'\t'/ | } |"
  echo "|---|---|---|---|---|---|---|"
  sed -e 's/\t/ | /g' -e 's/^/| /' -e 's/$/ |/' "$BENCH_TABLE"
} >"$build/bench-table.md"
echo "(Markdown: $build/bench-table.md)"
