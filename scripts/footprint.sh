#!/bin/bash
# Shows what installing a camtrack .deb adds to a fresh Debian system of a release and architecture: the packages and MiB apt brings.
#   footprint.sh RELEASE ARCH DEB     RELEASE: trixie or bookworm; ARCH: amd64, armhf or arm64
# Two roots of RELEASE for ARCH, made by mmdebstrap from the host's own Debian
# mirrors under RELEASE's suite names (a foreign ARCH's maintainer scripts
# through qemu's user-mode emulation): "minimal", Debian's minbase with
# systemd, udev and kmod (a system that boots, as the installed virtual board
# has it), and "bare", the required packages only (minbase). They are cached
# in build-footprint-RELEASE-ARCH/ as tarballs (scripts/lib/debian-root.sh). In each, `apt-get install --no-install-recommends --simulate ./DEB`
# runs under chroot; the figures are the packages it would add besides
# camtrack and the sum of their Installed-Size fields. Needs root. Fails when
# apt cannot install the package in a root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/private-apt.sh
source scripts/lib/debian-root.sh

if [ $# -ne 3 ] || [[ ! "$1" =~ ^(trixie|bookworm)$ ]] || [[ ! "$2" =~ ^(amd64|armhf|arm64)$ ]]; then
    echo "usage: footprint.sh trixie|bookworm amd64|armhf|arm64 DEB" >&2
    exit 2
fi
release=$1 arch=$2
deb=$(realpath "$3")
if [ "$(dpkg-deb -f "$deb" Architecture)" != "$arch" ]; then
    echo "footprint.sh: $deb is not a package for $arch" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "footprint.sh: needs root (mmdebstrap, chroot)" >&2
    exit 2
fi
work=$PWD/build-footprint-$release-$arch
mkdir -p "$work"

bash scripts/install-deps.sh --roots="$arch"

# The tarball of root KIND (minimal or bare).
baseTarball() {
    local kind=$1 tarball=$work/$1.tar include=()
    [ "$kind" = minimal ] && include=(--include=systemd,systemd-sysv,udev,kmod)
    debianRoot "$tarball" "$release" "$arch" "${include[@]}"
    echo "$tarball"
}

root=$work/root
trap 'rm -rf "$root"' EXIT
registerEmulation "$arch"
name=$(basename "$deb")
status=0
for kind in minimal bare; do
    tarball=$(baseTarball "$kind")
    rm -rf "$root"
    mkdir -p "$root"
    tar -xf "$tarball" -C "$root"
    cp "$deb" "$root/root/"
    base_count=$(chroot "$root" dpkg-query -W | wc -l)
    if ! simulated=$(chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C \
            apt-get install -q --simulate --no-install-recommends "/root/$name" 2>&1); then
        echo "$simulated" >&2
        echo "footprint $release $arch $kind ($base_count packages): apt cannot install ./$name"
        status=1
        continue
    fi
    chosen=$(sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p' <<< "$simulated")
    added=$(grep -v '^camtrack ' <<< "$chosen" || true)
    # Installed-Size is in KiB.
    kib=$(awk 'NF { print $1 "=" $2 }' <<< "$added" |
        xargs -r chroot "$root" apt-cache show --no-all-versions 2>/dev/null |
        awk '/^Installed-Size:/ { sum += $2 } END { print sum + 0 }')
    echo "footprint $release $arch $kind ($base_count packages): apt install ./$name adds" \
        "$(grep -c . <<< "$added" || true) packages besides camtrack, $(( (kib + 512) / 1024 )) MiB" \
        "(camtrack itself $(( ($(dpkg-deb -f "$deb" Installed-Size) + 512) / 1024 )) MiB)"
    if [ -n "$added" ]; then
        awk '{ print "  " $1 " " $2 }' <<< "$added"
    fi
done
exit "$status"
