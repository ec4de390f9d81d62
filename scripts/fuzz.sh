#!/bin/sh
# Runs every libFuzzer target of a build folder on its seed corpus, all at
# once, and fails when any of them finds something.
#   scripts/fuzz.sh BUILD_DIR SECONDS   fuzz each target for SECONDS
#   scripts/fuzz.sh --smoke BUILD_DIR   a short run of each (2000 inputs)
# Each target works in BUILD_DIR/fuzz-work/<target>/: the corpus it grows,
# its log and anything it finds (crash-*, leak-*, timeout-*, oom-*).
set -u
smoke=no
if [ "${1:-}" = "--smoke" ]; then smoke=yes; shift; fi
build_dir=${1:?usage: fuzz.sh [--smoke] BUILD_DIR [SECONDS]}
seconds=${2:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$build_dir" && pwd)

targets=$(ls "$build_dir"/bin/fuzz_* 2>/dev/null)
[ -n "$targets" ] || { echo "fuzz.sh: no fuzz targets in $build_dir/bin" >&2; exit 1; }

if [ "$smoke" = yes ]; then
  limits="-runs=2000 -max_total_time=60"
else
  limits="-max_total_time=$seconds"
fi

for target in $targets; do
  name=$(basename "$target")
  work="$build_dir/fuzz-work/$name"
  mkdir -p "$work/corpus"
  rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*
  # The seeds are read from the source tree; new inputs go to the work corpus.
  (cd "$work" && "$target" $limits -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
     -artifact_prefix="$work/" corpus "$source_dir/fuzz/corpus/$name" >log 2>&1
   echo $? >status) &
done
wait

failed=0
for target in $targets; do
  name=$(basename "$target")
  work="$build_dir/fuzz-work/$name"
  status=$(cat "$work/status")
  stats=$(grep -E '^#[0-9]+[[:space:]]+(DONE|INITED|pulse|NEW|REDUCE)' "$work/log" | tail -1 |
          sed -E 's/^#([0-9]+)[[:space:]]+[A-Z]+[[:space:]]+(cov: [0-9]+ ft: [0-9]+).*/\2/')
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  found=$(ls "$work" | grep -cE '^(crash|leak|timeout|oom)-')
  if [ "$status" != 0 ] || [ "$found" != 0 ]; then
    echo "FAIL $name: exit $status, $found finding(s); see $work/log"
    tail -n 30 "$work/log"
    failed=1
  else
    echo "ok   $name: ${runs:-?} inputs, $stats"
  fi
done
exit $failed
