#!/bin/bash
# Runs the README's test command on a fresh Debian system of a release: a chroot of RELEASE holding a clean export of a commit.
#   release-test.sh RELEASE [COMMIT [COMMAND]]   RELEASE: trixie (Debian 13) or bookworm (Debian 12)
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
# the root is killed and every mount undone (scripts/lib/chroot.sh). Needs root. Ends with the
# test command's exit status (124 when it ran out of time); its output is also in test.log there.
# COMMAND (a shell command run in the export's top directory) replaces the
# test command: scripts/reproduce.sh builds a package so, and finds it in the
# root, which stays until the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/private-apt.sh
source scripts/lib/debian-root.sh
source scripts/lib/chroot.sh

case "${1:-}" in
    trixie | bookworm) release=$1 ;;
    *) echo "usage: release-test.sh trixie|bookworm [COMMIT [COMMAND]]" >&2; exit 2 ;;
esac
commit=$(git rev-parse --verify "${2:-HEAD}^{commit}")
command=${3:-bash scripts/test.sh}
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

# The TUIO tests' client comes from here: a root may not reach the npm
# registry as this machine does (its certificates), and the client is plain
# JavaScript for any Node.
bash scripts/install-deps.sh --roots="$arch" --tuio-client

# The minimal system with apt's lists (scripts/lib/debian-root.sh).
baseRoot() {
    base_tarball=$cache/base-$release-$arch.tar
    debianRoot "$base_tarball" "$release" "$arch"
}

trap 'chrootCleanUp "$root"' EXIT
trap 'echo "release-test.sh: interrupted" >&2; exit 130' INT TERM

baseRoot
chrootUnpack "$root" "$base_tarball" || exit 1
mkdir -p "$root/root/camtrack"
git archive "$commit" | tar -x -C "$root/root/camtrack"
cp -a tools/tests/tuio_client/node_modules "$root/root/camtrack/tools/tests/tuio_client/"
cp /etc/resolv.conf "$root/etc/resolv.conf"

chrootMounts "$root"
chrootBind "$root" /var/cache/apt/archives "$cache/apt-archives"
chrootBind "$root" /root/.cache "$cache/cache"

echo "release-test.sh: Debian $(sed -n 's/^VERSION_ID="\(.*\)"/\1/p' "$root/etc/os-release") ($release, $arch)," \
    "camtrack ${commit:0:7}: $command"
started=$SECONDS
status=0
chrootRun "$root" "${minutes}m" "cd /root/camtrack && $command" > >(tee "$work/test.log") 2>&1 || status=$?
echo "release-test.sh: $release: the command ended with status $status after $((SECONDS - started)) s"
exit "$status"
