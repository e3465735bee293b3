#!/bin/bash
# Builds a sysroot of Debian 12's ARCH packages for cross-building, without emulation.
#   cross-sysroot.sh ARCH DIR
# ARCH is a Debian architecture (armhf, arm64). DIR/apt holds a private apt
# state (its own lists, an empty dpkg status, the downloaded .debs, kept for the
# next run); DIR/sysroot becomes the sysroot, rebuilt on every run. Needs no root.
set -euo pipefail
source "$(dirname "$0")/private-apt.sh"

if [ $# -ne 2 ]; then
    echo "usage: cross-sysroot.sh ARCH DIR" >&2
    exit 2
fi
arch=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
triplet=$(debianTriplet "$arch")

# The libraries of scripts/install-deps.sh, for the program, the tools and the tests.
packages=(libopencv-core-dev libopencv-imgproc-dev libopencv-videoio-dev libopencv-imgcodecs-dev
          libsdl1.2-dev
          libgtest-dev libx11-dev)

privateAptSetUp "$arch" "$dir/apt"
privateApt update -q >/dev/null
privateApt install -q -y --download-only "${packages[@]}" >/dev/null
mapfile -t debs < <(privateAptChosen "${packages[@]}" | privateAptArchives)
unpackDebs "$triplet" "$dir/sysroot" "${debs[@]}"
echo "sysroot for $arch: $dir/sysroot (${#debs[@]} packages)"
