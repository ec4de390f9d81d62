#!/bin/sh
# Installs a build tree into a scratch prefix, then: builds and runs a
# separate project that finds the matcher with find_package(Vizad), and the
# README's example of using the library (checking what it prints); checks
# that the programs, the plug-in, their man pages and bash completions are
# installed; and runs the installed plugin-host with its installed plug-in.
set -eu
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$source_dir/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
cmake -S "$source_dir/consumer" -B "$scratch/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DVESK_EXAMPLE="$root/examples/use-the-matcher.cpp" >/dev/null
cmake --build "$scratch/build" >/dev/null
"$scratch/build/vizad-consumer"

fail() { echo "check-package: $*" >&2; exit 1; }
printed=$("$scratch/build/use-the-matcher")
[ "$printed" = 'event 1 (user data 7): who="Kelrin" what="meet at the bridge"' ] ||
  fail "the README's example printed: $printed"
# The README shows the example as it stands in examples/.
python3 - "$root/README.md" "$root/examples/use-the-matcher.cpp" <<'PY' || fail "the README's example is not examples/use-the-matcher.cpp"
import sys
readme, example = (open(p).read() for p in sys.argv[1:])
sys.exit(0 if "```cpp\n" + example + "```\n" in readme else 1)
PY

for file in bin/vizad-match bin/plugin-host bin/MQ2Vesk.so share/man/man1/vizad-match.1 \
    share/man/man1/plugin-host.1 share/bash-completion/completions/vizad-match \
    share/bash-completion/completions/plugin-host; do
  [ -f "$prefix/$file" ] || fail "cmake --install does not install $file"
done
grep -q '@VERSION@' "$prefix/share/man/man1/plugin-host.1" && fail "a man page keeps @VERSION@"
chat=$(echo "This makes 3 Death" | "$prefix/bin/plugin-host" --ini-dir "$scratch/settings" 2>/dev/null)
[ "$chat" = "Ombrith Death:3" ] || fail "the installed plugin-host showed: $chat"
echo "installed: the matcher package, the example, the programs, the plug-in, man pages, completions"
