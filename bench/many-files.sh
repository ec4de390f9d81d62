#!/bin/sh
# vizad-match over many files: 16 chat logs of LINES lines each (the
# end-to-end comparison's trigger log and its 3,000 triggers, from
# bench-logs), matched with -j 1, 2, 4 and one job per core. For each: wall
# and user seconds (the best of REPEAT runs), the speed-up over -j 1 and the
# peak memory (GNU time's maximum resident set), once counting (-c: the
# matching alone) and once writing every callback's JSON. Before the
# figures, the output of every -j is checked to be byte for byte that of
# -j 1.
#
#   bench/many-files.sh BIN_DIR [LINES] [REPEAT]   (make bench-jobs)
set -eu
export LC_ALL=C

bin=$1
lines=${2:-1000000}
repeat=${3:-3}
files=16
work=${TMPDIR:-/tmp}/vesk-jobs.$$
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
[ -x /usr/bin/time ] || { echo "many-files.sh: needs GNU time (/usr/bin/time)" >&2; exit 2; }

"$bin/bench-logs" "$work" "$lines" >/dev/null
patterns=$work/triggers.patterns
i=1
while [ $i -le $files ]; do
  ln "$work/triggers.log" "$work/chat$i.log"  # the same bytes: one copy on disk
  i=$((i + 1))
done
logs=$(i=1; while [ $i -le $files ]; do printf '%s ' "$work/chat$i.log"; i=$((i + 1)); done)
cores=$(nproc)
jobs="1 2 4 $cores"

# The outputs agree byte for byte.
reference=$("$bin/vizad-match" -j 1 "$patterns" $logs | sha256sum)
for j in $jobs; do
  got=$("$bin/vizad-match" -j "$j" "$patterns" $logs | sha256sum)
  [ "$got" = "$reference" ] || { echo "many-files.sh: -j $j differs from -j 1" >&2; exit 1; }
done
echo "outputs: -j $(echo $jobs | sed 's/ /, -j /g') agree byte for byte ($reference)"

# best MODE J: the best wall and user seconds of REPEAT runs, and the peak MB.
best() {
  mode=$1 j=$2 n=0 wall= user= peak=0
  while [ $n -lt "$repeat" ]; do
    if [ "$mode" = count ]; then
      /usr/bin/time -f '%e %U %M' -o "$work/time" "$bin/vizad-match" -c -j "$j" "$patterns" $logs >/dev/null
    else
      /usr/bin/time -f '%e %U %M' -o "$work/time" "$bin/vizad-match" -j "$j" "$patterns" $logs >/dev/null
    fi
    set -- $(tail -1 "$work/time")
    if [ -z "$wall" ] || [ "$(echo "$1 < $wall" | bc)" = 1 ]; then wall=$1 user=$2; fi
    [ "$3" -gt "$peak" ] && peak=$3
    n=$((n + 1))
  done
  echo "$wall $user $((peak / 1024))"
}

printf '%-6s %-5s %8s %8s %9s %8s\n' output jobs "wall s" "user s" speed-up "peak MB"
for mode in count json; do
  base=
  for j in $jobs; do
    set -- $(best "$mode" "$j")
    [ -z "$base" ] && base=$1
    printf '%-6s %-5s %8s %8s %8.2fx %8s\n' "$mode" "$j" "$1" "$2" "$(echo "$base / $1" | bc -l)" "$3"
  done
done
echo "($files logs of $lines lines, $(wc -c <"$work/triggers.log") bytes each; $(wc -l <"$patterns") patterns; $cores cores)"
