#!/bin/bash
# Runs the README's test command on a fresh Debian system of a release: a chroot of RELEASE holding a clean export of a commit.
#   release-test.sh RELEASE [COMMIT]    RELEASE: trixie (Debian 13) or bookworm (Debian 12)
# The root is Debian's minimal system of RELEASE for this machine's
# architecture (mmdebstrap minbase) from the host's own Debian mirrors under
# RELEASE's suite names. It is cached as a tarball in
# ${XDG_CACHE_HOME:-~/.cache}/camtrack/release-RELEASE/, so that fresh clones
# on the same machine find it (scripts/lib/debian-root.sh), and unpacked
# afresh for every run into build-release-RELEASE/root, so that the test
# command installs every package itself, as on a new machine; the .debs apt
# downloads and the root's ~/.cache (camtrack's OpenCV and SDL builds) are
# kept in the same cache. COMMIT (HEAD) is exported with `git archive`: uncommitted
# changes are not tested. The command runs under chroot with /proc, /sys, a
# /dev of its own and a tmpfs /tmp, for at most CAMTRACK_RELEASE_MINUTES
# minutes (60); when the script ends, Ctrl-C included, whatever still runs in
# the root is killed and every mount undone. Needs root. Ends with the test command's exit
# status (124 when it ran out of time); its output is also in test.log there.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/private-apt.sh
source scripts/lib/debian-root.sh

case "${1:-}" in
    trixie | bookworm) release=$1 ;;
    *) echo "usage: release-test.sh trixie|bookworm [COMMIT]" >&2; exit 2 ;;
esac
commit=$(git rev-parse --verify "${2:-HEAD}^{commit}")
if [ "$(id -u)" -ne 0 ]; then
    echo "release-test.sh: needs root (mmdebstrap, mount, chroot)" >&2
    exit 2
fi
readonly minutes=${CAMTRACK_RELEASE_MINUTES:-60}
arch=$(dpkg --print-architecture)
work=$PWD/build-release-$release
root=$work/root
cache=${XDG_CACHE_HOME:-$HOME/.cache}/camtrack/release-$release
mkdir -p "$work" "$cache/apt-archives/partial" "$cache/cache"

bash scripts/install-deps.sh --roots="$arch"

# Runs a command for at most LIMIT, in the background so that a signal to
# this script is handled at once, not after the command; timeout leads a
# process group of its own, which cleanUp ends.
#   bounded LIMIT COMMAND...
bounded_pid=""
bounded() {
    local limit=$1 status=0
    shift
    timeout --kill-after=30s "$limit" "$@" &
    bounded_pid=$!
    wait "$bounded_pid" || status=$?
    bounded_pid=""
    return "$status"
}

# The minimal system with apt's lists (scripts/lib/debian-root.sh).
baseRoot() {
    base_tarball=$cache/base-$release-$arch.tar
    debianRoot "$base_tarball" "$release" "$arch"
}

mountIn() {
    local target=$root$1
    shift
    mkdir -p "$target"
    mount "$@" "$target"
}

# Kills the processes whose root is the chroot: the test command and what
# outlived it in process groups of its own (the tests start their children
# so), again until none is left, as one may have forked meanwhile.
killRootProcesses() {
    local link pid found tries
    for ((tries = 0; tries < 20; ++tries)); do
        found=false
        for link in /proc/[0-9]*/root; do
            if [ "$(readlink "$link" 2>/dev/null)" = "$root" ]; then
                pid=${link#/proc/}
                kill -KILL "${pid%/root}" 2>/dev/null || true
                found=true
            fi
        done
        $found || return 0
        sleep 0.1
    done
}

# The mounts under the root, deepest first: this run's, or those of a run
# killed outright, through which removing the root would reach the caches.
rootMounts() {
    awk -v prefix="$root/" 'index($2, prefix) == 1 { print $2 }' /proc/self/mounts | sort -r
}

cleanUp() {
    if [ -n "$bounded_pid" ]; then
        kill -KILL -- "-$bounded_pid" 2>/dev/null || true
    fi
    killRootProcesses
    local mount
    for mount in $(rootMounts); do
        umount "$mount" 2>/dev/null || umount -l "$mount" || true
    done
}
trap cleanUp EXIT
trap 'echo "release-test.sh: interrupted" >&2; exit 130' INT TERM

baseRoot
cleanUp
# Never through a mount left standing: the bind mounts reach the caches.
if [ -n "$(rootMounts)" ]; then
    echo "release-test.sh: $root still has mounts; not removing it" >&2
    exit 1
fi
rm -rf --one-file-system "$root"
mkdir -p "$root"
tar -xf "$base_tarball" -C "$root"
mkdir -p "$root/root/camtrack"
git archive "$commit" | tar -x -C "$root/root/camtrack"
cp /etc/resolv.conf "$root/etc/resolv.conf"

mountIn /proc -t proc proc
mountIn /sys -t sysfs -o ro sysfs
# The device nodes mmdebstrap made; terminals and shared memory of the root's own.
mountIn /dev/pts -t devpts -o newinstance,ptmxmode=0666 devpts
ln -sfn pts/ptmx "$root/dev/ptmx"
mountIn /dev/shm -t tmpfs -o mode=1777 tmpfs
mountIn /tmp -t tmpfs -o mode=1777 tmpfs
mountIn /var/cache/apt/archives --bind "$cache/apt-archives"
mountIn /root/.cache --bind "$cache/cache"

echo "release-test.sh: Debian $(sed -n 's/^VERSION_ID="\(.*\)"/\1/p' "$root/etc/os-release") ($release, $arch)," \
    "camtrack ${commit:0:7}: bash scripts/test.sh"
started=$SECONDS
status=0
bounded "${minutes}m" \
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive /bin/bash -c 'cd /root/camtrack && bash scripts/test.sh' \
    > >(tee "$work/test.log") 2>&1 || status=$?
echo "release-test.sh: $release: the test command ended with status $status after $((SECONDS - started)) s"
exit "$status"
