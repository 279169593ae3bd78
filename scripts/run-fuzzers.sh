#!/usr/bin/env bash
# Runs every fuzz target in DIR for SECONDS each, with a corpus folder per target kept in
# build-fuzz/corpus and, when fuzz/seeds/<target> exists, its files as read-only seeds (small
# hand-made volumes that get the fuzzer past the boot-sector checks). Prints each target's
# executions and findings; exits non-zero when any target found a crash.
set -euo pipefail
dir=$1
seconds=${2:-60}
corpus_root="$dir/../corpus"
seeds_root="$(cd "$(dirname "$0")/.." && pwd)/fuzz/seeds"
status=0
for target in "$dir"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  mkdir -p "$corpus_root/$name"
  seeds=()
  [ -d "$seeds_root/$name" ] && seeds=("$seeds_root/$name")
  echo "== $name ($seconds s)"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=4096 \
       -artifact_prefix="$dir/../$name-" "$corpus_root/$name" "${seeds[@]}" 2>"$dir/../$name.log"; then
    echo "   FAILED: see $dir/../$name.log"
    status=1
  fi
  grep -E 'stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb|^==[0-9]+==ERROR|^SUMMARY' "$dir/../$name.log" | sed 's/^/   /' || true
done
exit $status
