#!/bin/sh
# The settings file's reliability figures, for a closing note: the
# concurrency test over writers x spellings x builds (lost updates, values
# going back, torn reads), a stalled holder and a file system without flock,
# then the kill test per build (whole, empty, cut and mended files).
#
#   scripts/reliability-figures.sh [RUNS]
#
# Uses the native and windows builds in build/ (built beforehand, e.g. by
# make test-native and make test-windows); the Windows one runs under Wine
# in build/windows/wineprefix. RUNS (default 2) runs of each set-up.
set -u
runs=${1:-2}
here=$(cd "$(dirname "$0")/.." && pwd)
tests=$here/tests/reliability
native=$here/build/native/bin
windows=$here/build/windows/bin
lines=1000

concurrency() {  # BUILD-BIN EMULATOR-ARGS HOST WRITER MORE-ARGS...
  bin=$1; emulator=$2; host=$3; writer=$4; shift 4
  # shellcheck disable=SC2086
  python3 "$tests/concurrency_test.py" --plugin-host "$bin/$host" --writer "$bin/$writer" \
    $emulator --lines $lines --runs "$runs" "$@" | grep -E '^(run |  )'
}

status=0
if [ -x "$native/plugin-host" ]; then
  echo "== native build"
  for writers in 4 8; do
    for spelling in same linked-folder linked-file; do
      concurrency "$native" "" plugin-host settings-writer --writers $writers --spelling $spelling || status=1
    done
  done
  concurrency "$native" "" plugin-host settings-writer --stall 3 || status=1
  concurrency "$native" "" plugin-host settings-writer \
    --preload "$native/libflock-fails.so" || status=1
  python3 "$tests/kill_test.py" --plugin-host "$native/plugin-host" --runs 40 | grep -E '^(kill test|  )' || status=1
fi
if [ -x "$windows/plugin-host.exe" ]; then
  echo "== Windows build under Wine"
  WINEPREFIX=$here/build/windows/wineprefix
  export WINEPREFIX
  "$here/scripts/with-wineserver.sh" sh -c '
    for writers in 4 8; do
      for spelling in same linked-folder linked-file prefixes; do
        python3 "$0/concurrency_test.py" --plugin-host "$1/plugin-host.exe" \
          --writer "$1/settings-writer.exe" --emulator wine --lines '$lines' --runs '"$runs"' \
          --writers $writers --spelling $spelling | grep -E "^(run |  )"
      done
    done
    python3 "$0/concurrency_test.py" --plugin-host "$1/plugin-host.exe" \
      --writer "$1/settings-writer.exe" --emulator wine --lines '$lines' --stall 3 | grep -E "^(run |  )"
    python3 "$0/kill_test.py" --plugin-host "$1/plugin-host.exe" --emulator wine --runs 40 |
      grep -E "^(kill test|  )"' "$tests" "$windows" || status=1
fi
exit $status
