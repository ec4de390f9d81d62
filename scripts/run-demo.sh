#!/bin/sh
# Runs plugin-host from BIN_DIR on the sample session examples/demo-session.txt
# with a fresh settings directory, then shows the settings file it left.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 BIN_DIR" >&2
  exit 2
fi
bin_dir=$1
root=$(cd "$(dirname "$0")/.." && pwd)
session="$root/examples/demo-session.txt"
host="$bin_dir/plugin-host"
[ -x "$host" ] || { echo "$0: no plugin-host in $bin_dir (build it first)" >&2; exit 2; }

settings=$(mktemp -d "${TMPDIR:-/tmp}/vesk-demo.XXXXXX")
trap 'rm -rf "$settings"' EXIT INT TERM

echo "== Session ($session)"
sed 's/^/   | /' "$session"
echo "== plugin-host: the chat window on standard output, the debug trace on standard error"
"$host" --ini-dir "$settings" "$session"
echo "== $settings/Macros/Vesk.ini"
if [ -f "$settings/Macros/Vesk.ini" ]; then
  tr -d '\r' < "$settings/Macros/Vesk.ini"
else
  echo "(no settings file was written)"
fi
