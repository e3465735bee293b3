#!/bin/bash
# Runs one of camtrack's build scripts in camtrack's Debian 12 build root: how a machine of another release builds the package Debian 12 builds.
#   build-root.sh SCRIPT [ARG ...]     e.g. build-root.sh scripts/package.sh armhf
# package.sh and cross-test.sh call it themselves on a machine that is not
# Debian 12. The root is Debian 12's minimal system for this machine's
# architecture (scripts/lib/debian-root.sh), unpacked once into
# ${XDG_CACHE_HOME:-~/.cache}/camtrack/build-root/root and kept there with
# what the scripts install in it and build (its own cache of OpenCV and SDL,
# /var/cache/camtrack-build there);
# it is unpacked afresh when the minimal system is made again (every few
# days). The work tree is mounted in it at /camtrack, so the outputs land in
# the tree as on Debian 12 and become the tree owner's afterwards. One run at
# a time; the first takes about 5 minutes on 2 cores (the root and its
# packages 2, OpenCV's build 2.5, SDL's and camtrack's the rest), later ones
# as long as on Debian 12. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/private-apt.sh
source scripts/lib/debian-root.sh
source scripts/lib/chroot.sh
source scripts/lib/package-date.sh

if [ $# -lt 1 ]; then
    echo "usage: build-root.sh SCRIPT [ARG ...]" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "build-root.sh: needs root (mmdebstrap, mount, chroot)" >&2
    exit 2
fi
arch=$(dpkg --print-architecture)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/camtrack/build-root
root=$cache/root
tree=$PWD
mkdir -p "$cache"
exec 8> "$cache/lock"
if ! flock -n 8; then
    echo "build-root.sh: another build runs in $root; waiting for it" >&2
    flock 8
fi

this=$(. /etc/os-release && echo "Debian ${VERSION_ID:-?} (${VERSION_CODENAME:-?})")
echo "build-root.sh: this machine is $this; camtrack's packages are built by Debian 12's compiler" \
    "against Debian 12's libraries, so $* runs in a Debian 12 root ($root)" >&2

bash scripts/install-deps.sh --roots="$arch"
trap 'chrootCleanUp "$root"' EXIT
trap 'echo "build-root.sh: interrupted" >&2; exit 130' INT TERM

tarball=$cache/base-bookworm-$arch.tar
if [ ! -f "$tarball" ]; then
    echo "build-root.sh: making the Debian 12 root, once: with its packages and the builds of" \
        "OpenCV and SDL in it, about 5 minutes on 2 cores" >&2
fi
debianRoot "$tarball" bookworm "$arch"
chrootCleanUp "$root"
if [ ! -f "$root/.unpacked" ] || [ "$tarball" -nt "$root/.unpacked" ]; then
    chrootUnpack "$root" "$tarball" || exit 1
    touch "$root/.unpacked"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
chrootMounts "$root"
chrootBind "$root" /camtrack "$tree"

packageDate
# The root's builds of OpenCV and SDL are cached in the root, under a path
# unlike a user's ~/.cache: reproduce.sh's two builds then differ in every
# path, the caches' too.
chroot_variables=("SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH" XDG_CACHE_HOME=/var/cache/camtrack-build)
command=$(printf '%q ' bash "$@")
status=0
chrootRun "$root" 90m "cd /camtrack && $command" || status=$?
chrootCleanUp "$root"
# What the run made in the tree is the tree owner's, as a build of theirs would be.
chown -R --from=0:0 "$(stat -c %u:%g "$tree")" "$tree"
exit "$status"
