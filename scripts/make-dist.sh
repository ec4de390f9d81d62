#!/bin/sh
# Writes the players' release OUT_DIR/MQ2Vesk-VERSION.zip (MQ2Vesk.dll and
# INSTALL.txt) from a configured and built Windows build directory. VERSION is
# the project's CMake version, read from that build's cache. The build ships
# the DLL stripped and keeps its debug information in bin/MQ2Vesk.dll.debug,
# for reading crash reports; that file stays in the build, out of the zip.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 WINDOWS_BUILD_DIR OUT_DIR" >&2
  exit 2
fi
build=$1
out=$2
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "$0: no project version in $build/CMakeCache.txt" >&2; exit 2; }
dll="$build/bin/MQ2Vesk.dll"
[ -f "$dll" ] || { echo "$0: no $dll (build the windows preset first)" >&2; exit 2; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/vesk-dist.XXXXXX")
trap 'rm -rf "$stage"' EXIT INT TERM
cp "$dll" "$stage/MQ2Vesk.dll"
# INSTALL.txt with Windows line breaks, for Notepad.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/docs/INSTALL.txt" > "$stage/INSTALL.txt"
mkdir -p "$out"
zip="$(cd "$out" && pwd)/MQ2Vesk-$version.zip"
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip MQ2Vesk.dll INSTALL.txt)
echo "$zip"
