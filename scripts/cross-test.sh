#!/bin/bash
# Cross-builds camtrack for an ARM architecture, runs every test under user-mode emulation and packages it.
#   cross-test.sh ARCH        ARCH: armhf or arm64
# Installs what is missing on the host (cross compiler, qemu, Xvfb), builds
# the minimal OpenCV and SDL for ARCH (cached, scripts/build-opencv.sh and
# scripts/build-sdl.sh), the sysroot in build-debian-ARCH/, the project in
# build-ARCH/, and leaves build-ARCH/camtrack_VERSION_ARCH.deb, checked by
# check-package.sh: the same bytes as package.sh ARCH builds. On a machine
# that is not Debian 12 all of it runs in camtrack's Debian 12 build root
# (scripts/build-root.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/configure.sh
source scripts/lib/package-file.sh
source scripts/lib/package-date.sh
source scripts/lib/cross-package.sh
source scripts/lib/debian12-root-rerun.sh
if [ $# -ne 1 ]; then
    echo "usage: cross-test.sh armhf|arm64" >&2
    exit 2
fi
arch=$1
if rerunInDebian12RootOrExit scripts/cross-test.sh "$arch"; then
    exit 0
fi

bash scripts/install-deps.sh --cross="$arch"
bash scripts/cross-sysroot.sh "$arch" "build-debian-$arch"
configureBuild "build-$arch" "$arch" "$PWD/build-debian-$arch/sysroot" -DBUILD_TESTING=ON
cmake --build "build-$arch" -j "$(nproc)"
(cd "build-$arch" && ctest --output-on-failure --no-tests=error -j "$(nproc)")
crossPackage "$arch"
