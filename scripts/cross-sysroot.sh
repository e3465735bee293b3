#!/bin/bash
# Builds a sysroot of Debian 12's ARCH packages for cross-building, without emulation.
#   cross-sysroot.sh ARCH DIR [PACKAGE ...]
# ARCH is a Debian architecture (armhf, arm64). DIR/apt holds a private apt
# state (its own lists, an empty dpkg status, the downloaded .debs, kept for the
# next run); DIR/sysroot becomes the sysroot, rebuilt on every run, and
# DIR/debs.txt lists the .debs it was unpacked from. Needs no root.
# PACKAGEs (and what they depend on) replace the project's own list.
set -euo pipefail
source "$(dirname "$0")/lib/private-apt.sh"

if [ $# -lt 2 ]; then
    echo "usage: cross-sysroot.sh ARCH DIR [PACKAGE ...]" >&2
    exit 2
fi
arch=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
triplet=$(debianTriplet "$arch")

# The libraries of scripts/install-deps.sh, for the program, the tools and the
# tests; OpenCV and SDL themselves are built from source
# (scripts/build-opencv.sh, scripts/build-sdl.sh): OpenCV links the JPEG,
# PNG and zlib libraries, and SDL's X11 driver, which the tests use, loads
# libX11 and libXext. The C++ runtime, which the programs and the tests run
# on under emulation, is named too: no other package of the list brings it.
packages=(libjpeg-dev libpng-dev zlib1g-dev libstdc++6
          libgtest-dev libx11-dev libxext6)
if [ $# -gt 0 ]; then
    packages=("$@")
fi

privateAptSetUp "$arch" "$dir/apt"
privateApt update -q >/dev/null
privateApt install -q -y --download-only "${packages[@]}" >/dev/null
mapfile -t debs < <(privateAptChosen "${packages[@]}" | privateAptArchives)
unpackDebs "$triplet" "$dir/sysroot" "${debs[@]}"
# Which packages the sysroot holds, for scripts/package-depends.sh.
printf '%s\n' "${debs[@]}" > "$dir/debs.txt"
echo "sysroot for $arch: $dir/sysroot (${#debs[@]} packages)"
