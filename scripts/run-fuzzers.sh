#!/usr/bin/env bash
# Runs every fuzz target in DIR for SECONDS each, with a corpus folder per target kept in
# build-fuzz/corpus. Prints each target's executions and stops at the first crash.
set -euo pipefail
dir=$1
seconds=${2:-60}
corpus_root="$dir/../corpus"
status=0
for target in "$dir"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  mkdir -p "$corpus_root/$name"
  echo "== $name ($seconds s)"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=4096 \
       -artifact_prefix="$dir/../$name-" "$corpus_root/$name" 2>"$dir/../$name.log"; then
    echo "   FAILED: see $dir/../$name.log"
    status=1
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$dir/../$name.log" | sed 's/^/   /' || true
done
exit $status
