#!/bin/bash
# Builds a sysroot of Debian 12's ARCH packages for cross-building, without emulation.
#   cross-sysroot.sh ARCH DIR
# ARCH is a Debian architecture (armhf, arm64). DIR/apt holds a private apt
# state (its own lists, an empty dpkg status, the downloaded .debs, kept for the
# next run); DIR/root becomes the sysroot, rebuilt on every run. Needs no root.
set -euo pipefail
source "$(dirname "$0")/private-apt.sh"

if [ $# -ne 2 ]; then
    echo "usage: cross-sysroot.sh ARCH DIR" >&2
    exit 2
fi
arch=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
case "$arch" in
    armhf) triplet=arm-linux-gnueabihf ;;
    arm64) triplet=aarch64-linux-gnu ;;
    *) echo "cross-sysroot.sh: unknown architecture $arch" >&2; exit 2 ;;
esac

# The libraries of scripts/install-deps.sh, for the program and its tests.
packages=(libopencv-core-dev libopencv-imgproc-dev libopencv-videoio-dev libsdl1.2-dev
          libgtest-dev libx11-dev)

privateAptSetUp "$arch" "$dir/apt"
privateApt update -q >/dev/null
privateApt install -q -y --download-only "${packages[@]}" >/dev/null

# Only the versions apt chose now: the archive directory may still hold
# older ones from earlier runs.
debs=()
while read -r name version; do
    debs+=("$dir/apt/archives/${name}_${version//:/%3a}_"*.deb)
done < <(privateApt install -s "${packages[@]}" | sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p')

root=$dir/root
rm -rf "$root"
mkdir -p "$root"
printf '%s\0' "${debs[@]}" | xargs -0 -P "$(nproc)" -I{} dpkg -x {} "$root"

# dpkg -x runs no maintainer scripts: make the alternatives links that
# libblas3 and liblapack3 would register, which OpenCV's core links against.
libdir=$root/usr/lib/$triplet
ln -sfn blas/libblas.so.3 "$libdir/libblas.so.3"
ln -sfn lapack/liblapack.so.3 "$libdir/liblapack.so.3"

# Absolute links point into the host; followed from the sysroot they would
# dangle, and the linker would quietly take a static archive or a host file.
find "$root" -lname '/*' -print0 | while IFS= read -r -d '' link; do
    ln -sfnr "$root$(readlink "$link")" "$link"
done

echo "sysroot for $arch: $root (${#debs[@]} packages)"
