#!/bin/sh
# pip install ./python on a fresh Debian: a minimal bookworm root made by
# scripts/fresh-root-ci.sh --bootstrap-only (kept in ROOT and reused by later
# runs), the project's committed files copied in, the packages of
# `scripts/install-deps.sh python` installed inside with apt-get, then
# Debian's pip builds and installs the module for Debian's python3 and
# imports it, timed.
#
#     scripts/python-fresh-root.sh [ROOT]     (as root; default /work/fresh-py)
#
# Needs Debian's package mirror; nothing else is fetched.
set -eu
root=${1:-/work/fresh-py}
here=$(cd "$(dirname "$0")/.." && pwd)

[ -f "$root/etc/debian_version" ] || "$here/scripts/fresh-root-ci.sh" --bootstrap-only "$root"
# The project as committed, in a fresh folder each run.
rm -rf "$root/src"
mkdir -p "$root/src"
git -C "$here" archive HEAD | tar -x -C "$root/src"

cleanup() { umount "$root/proc" 2>/dev/null || true; }
trap cleanup EXIT
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  DEBIAN_FRONTEND=noninteractive sh -euc '
  cd /src
  start=$(date +%s.%N)
  apt-get update -q >/dev/null
  scripts/install-deps.sh python >/dev/null
  echo "the packages of install-deps.sh python: $(python3 -c "print(round($(date +%s.%N) - $start, 1))") s"
  # A fresh install each run: no earlier vizad left.
  python3 -m pip uninstall -y --break-system-packages vizad >/dev/null 2>&1 || true
  start=$(date +%s.%N)
  python3 -m pip install --no-build-isolation --break-system-packages ./python
  end=$(date +%s.%N)
  cd /
  python3 -c "import vizad; m = vizad.Matcher(); m.add(\"#who# tells you, #msg#\"); print(m.feed(\"Bob tells you, hi\"))"
  echo "pip install ./python took $(python3 -c "print(round($end - $start, 1))") s"
'
