#!/bin/sh
# The end-to-end comparison: vizad-match against the regex engines run the
# way a user would run them (peer-match: RE2::Set, or Hyperscan, plus an RE2
# capture pass a hit), each a whole process over a generated chat log with
# its 3,000 triggers, writing the callbacks' JSON to a file. For each
# program: wall and user seconds, peak memory (GNU time), the compile time it
# reports, and the events it wrote; the log and the patterns come from the
# benchmark's own templates and seeds (bench-logs).
#
#   bench/end-to-end.sh BIN_DIR [LINES]   (make bench-e2e; LINES 1000000)
set -eu
export LC_ALL=C  # sort and compare bytes, whatever the locale

bin=$1
lines=${2:-1000000}
work=${TMPDIR:-/tmp}/vesk-e2e.$$
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
[ -x /usr/bin/time ] || { echo "end-to-end.sh: needs GNU time (/usr/bin/time)" >&2; exit 2; }

"$bin/bench-logs" "$work" "$lines"

# run NAME COMMAND...: one timed run, its figures on one row. The first run
# of a workload (vizad-match) writes the reference output; each later one
# counts the callbacks its output has and the reference lacks, or the other
# way round (the peers print a line's events in pattern order, vizad-match in
# callback order, so both are sorted first). vizad-match reports no compile
# time: its figure is that of a whole run over an empty log.
run() {
  name=$1
  shift
  /usr/bin/time -f '%e %U %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || true
  set -- $(tail -1 "$work/time")
  compile=$(sed -n 's/.* in \([0-9]*\) ms$/\1 ms/p' "$work/err")
  if [ -z "$compile" ]; then
    start=$(date +%s%N)
    "$bin/vizad-match" "$patterns" /dev/null >/dev/null 2>&1 || true
    compile="$((($(date +%s%N) - start) / 1000000)) ms"
  fi
  events=$(wc -l <"$work/out")
  sort "$work/out" >"$work/sorted"
  if [ "$name" = vizad-match ]; then
    mv "$work/sorted" "$work/reference"
    differ=-
  else
    differ=$(comm -3 "$work/reference" "$work/sorted" | wc -l)
  fi
  printf '%-10s %-13s %7s %7s %8s %9s %9s %7s\n' "$workload" "$name" "$1" "$2" \
    "$(($3 / 1024))" "$compile" "$events" "$differ"
}

printf '%-10s %-13s %7s %7s %8s %9s %9s %7s\n' workload program "wall s" "user s" "peak MB" \
  compile events differ
for workload in triggers families; do
  patterns=$work/$workload.patterns
  log=$work/$workload.log
  run vizad-match "$bin/vizad-match" "$patterns" "$log"
  run "vizad, plain" env VIZAD_INDEX=never "$bin/vizad-match" "$patterns" "$log"
  run re2 "$bin/peer-match" re2 "$patterns" "$log"
  run hyperscan "$bin/peer-match" hyperscan "$patterns" "$log"
done
echo "($lines lines a log, 3,000 triggers; compile: the peers' own report of building their"
echo " set, vizad-match's a whole run over an empty log; differ: callbacks not in both outputs)"
