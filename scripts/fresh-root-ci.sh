#!/bin/sh
# CI on a fresh machine: bootstraps a minimal Debian bookworm root (minbase
# with only g++, cmake, make, git and python3), mounts what a chroot needs,
# clones this repository into it and runs .ci/run there, timed. As root.
#
#   scripts/fresh-root-ci.sh [--cpus LIST] [--jobs N] [--commit REV]
#                            [--bootstrap-only] [--keep] ROOT
#
# ROOT is a folder that does not exist yet (or one left by --bootstrap-only,
# which bootstraps and stops, so that the download can happen ahead of the
# timed run). --cpus pins the run to those CPUs (taskset -c), --jobs sets
# JOBS (default: the number of CPUs the run may use), --commit the revision
# cloned (default HEAD). Without --keep the root is deleted afterwards.
# MIRROR overrides Debian's mirror.
set -eu

usage() { sed -n '6,7p' "$0" | sed 's/^# *//' >&2; exit 2; }
cpus="" jobs="" commit=HEAD bootstrap_only=no keep=no
while [ $# -gt 1 ]; do
  case "$1" in
    --cpus) cpus=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --commit) commit=$2; shift 2 ;;
    --bootstrap-only) bootstrap_only=yes; shift ;;
    --keep) keep=yes; shift ;;
    *) usage ;;
  esac
done
[ $# -eq 1 ] || usage
root=$1
mirror=${MIRROR:-http://deb.debian.org/debian}
repo=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" = 0 ] || { echo "fresh-root-ci: must run as root (debootstrap, mount, chroot)" >&2; exit 1; }
case "$root" in /*) ;; *) root=$(pwd)/$root ;; esac
[ "$root" != / ] || { echo "fresh-root-ci: refusing / as the root" >&2; exit 1; }

if ! command -v debootstrap >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
fi

# A root is fresh when it is bootstrapped and has never run CI; the marker
# says which.
if [ -e "$root/.fresh-root-ci-used" ]; then
  echo "fresh-root-ci: $root has already run CI; give a new folder" >&2; exit 1
fi
if [ ! -f "$root/etc/debian_version" ]; then
  [ ! -e "$root" ] || [ -z "$(ls -A "$root")" ] || { echo "fresh-root-ci: $root exists and is not a bootstrapped root" >&2; exit 1; }
  start=$(date +%s)
  debootstrap --variant=minbase --include=g++,cmake,make,git,python3 bookworm "$root" "$mirror"
  echo "== Bootstrapped $root in $(( $(date +%s) - start )) s"
fi
[ "$bootstrap_only" = no ] || exit 0

# Mounts, undone on every exit; the root is deleted only once nothing is
# mounted under it.
mounted=""
cleanup() {
  status=$?
  for m in $mounted; do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  if [ "$keep" = no ]; then
    if grep -q " $root/" /proc/mounts; then
      echo "fresh-root-ci: something is still mounted under $root; not deleting it" >&2
    else
      rm -rf "$root"
    fi
  fi
  exit $status
}
trap cleanup EXIT INT TERM
mount_in() { # mount_in TARGET MOUNT-ARGS...
  target=$root$1; shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted="$target $mounted"
}
mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs -o mode=1777 tmpfs
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Where this machine reaches the registries through a proxy that signs with
# a certificate authority of its own, Node (npm) is told of it by
# NODE_EXTRA_CA_CERTS: the root gets the same file and the same setting.
extra_ca=""
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
  cp "$NODE_EXTRA_CA_CERTS" "$root/etc/extra-ca-certificates.crt"
  extra_ca=NODE_EXTRA_CA_CERTS=/etc/extra-ca-certificates.crt
fi
touch "$root/.fresh-root-ci-used"

rev=$(git -C "$repo" rev-parse "$commit")
git clone --quiet --no-hardlinks "$repo" "$root/root/project"
git -C "$root/root/project" checkout --quiet --detach "$rev"

if [ -z "$jobs" ]; then
  if [ -n "$cpus" ]; then jobs=$(taskset -c "$cpus" nproc); else jobs=$(nproc); fi
fi
pin=""
[ -z "$cpus" ] || pin="taskset -c $cpus"
echo "== .ci/run of $rev in a fresh bookworm root, JOBS=$jobs${cpus:+, CPUs $cpus}"
start=$(date +%s)
status=0
$pin chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 JOBS="$jobs" $extra_ca \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  sh -c 'cd /root/project && .ci/run' || status=$?
elapsed=$(( $(date +%s) - start ))
echo "== .ci/run exited $status after ${elapsed} s ($(( elapsed / 60 )) min $(( elapsed % 60 )) s), JOBS=$jobs${cpus:+, CPUs $cpus}, commit $rev"
exit $status
