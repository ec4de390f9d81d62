#!/bin/sh
# Installs the Debian packages the build, the tests and (with "bench") the
# benchmarks, (with "demo") the demo's picture of the forest, (with
# "coverage") the coverage report or (with "web") the browser playground and
# its browser test need; "python" installs only what pip install ./python
# needs. As root it runs apt-get for what is missing;
# otherwise it prints the exact command to run and fails.
set -eu

packages="cmake make g++ libgtest-dev googletest libbenchmark-dev \
clang clang-tidy clang-format libclang-rt-14-dev valgrind python3 groff-base \
python3-dev python3-pybind11 pybind11-dev python3-pytest \
g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev \
wine wine32:i386"
if [ "${1:-}" = "bench" ]; then
  packages="$packages libre2-dev libpcre2-dev libhyperscan-dev gnuplot-nox \
python3-regex python3-pcre python3-ahocorasick"
fi
if [ "${1:-}" = "python" ]; then
  packages="cmake make g++ python3-dev python3-pybind11 pybind11-dev python3-pip \
python3-setuptools python3-wheel"
fi
if [ "${1:-}" = "demo" ]; then
  packages="$packages graphviz"
fi
if [ "${1:-}" = "coverage" ]; then
  packages="$packages gcovr"
fi
if [ "${1:-}" = "web" ]; then
  # Emscripten builds the WebAssembly module; Chromium runs the browser
  # test; npm installs the test's driver (tests/web/package-lock.json).
  packages="$packages emscripten chromium nodejs"
  command -v npm >/dev/null 2>&1 || packages="$packages npm"
fi

need_i386=no
case "$packages" in *:i386*)
  dpkg --print-foreign-architectures | grep -qx i386 || need_i386=yes ;;
esac

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && [ "$need_i386" = no ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "Missing packages. Run as root:" >&2
  [ "$need_i386" = yes ] && echo "  dpkg --add-architecture i386 &&" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
if [ "$need_i386" = yes ]; then dpkg --add-architecture i386; fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends $missing
