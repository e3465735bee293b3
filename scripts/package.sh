#!/bin/bash
# Builds camtrack's Debian package for this machine in build/, or for a board's ARCH in build-ARCH/, and checks it.
#   package.sh [ARCH] [--install-check]     ARCH: armhf or arm64 (cross-built), amd64
# The same bytes on every machine, for one tree: built by Debian 12's
# compiler against Debian 12's libraries (on a machine that is not Debian 12,
# in camtrack's Debian 12 build root, scripts/build-root.sh), every time stamp
# the changelog's date and no path of the build in it (bash scripts/reproduce.sh
# ARCH shows so). A cross-built package is the one cross-test.sh leaves, without
# running the tests. --install-check (this machine's architecture only) then
# installs it with dpkg -i, runs the installed program, verifies the installed
# unit and purges the package again (needs root or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/configure.sh
source scripts/lib/package-file.sh
source scripts/lib/package-date.sh
source scripts/lib/cross-package.sh
source scripts/lib/debian12-root-rerun.sh
host_arch=$(dpkg --print-architecture)
arch=$host_arch
install_check=false
for arg in "$@"; do
    case "$arg" in
        --install-check) install_check=true ;;
        amd64 | armhf | arm64) arch=$arg ;;
        *) echo "usage: package.sh [amd64|armhf|arm64] [--install-check]" >&2; exit 2 ;;
    esac
done
if $install_check && [ "$arch" != "$host_arch" ]; then
    echo "package.sh: --install-check installs on this machine: its own architecture ($host_arch) only" >&2
    exit 2
fi
if rerunInDebian12RootOrExit scripts/package.sh "$arch"; then
    $install_check || exit 0
    deb=$(packageFiles "$arch")
elif [ "$arch" != "$host_arch" ]; then
    bash scripts/install-deps.sh --cross="$arch"
    bash scripts/cross-sysroot.sh "$arch" "build-debian-$arch"
    # Without the tests in a new build; one that cross-test.sh or the board
    # harness configured keeps them (the package is the same either way).
    testing=()
    if [ ! -f "build-$arch/CMakeCache.txt" ]; then
        testing=(-DBUILD_TESTING=OFF)
    fi
    configureBuild "build-$arch" "$arch" "$PWD/build-debian-$arch/sysroot" "${testing[@]}"
    cmake --build "build-$arch" -j "$(nproc)"
    crossPackage "$arch"
    deb=$(packageFiles "$arch")
else
    bash scripts/install-deps.sh --package
    bash scripts/build.sh camtrack >/dev/null
    packageFiles "$arch" | xargs -r rm -f
    packageDate
    (cd build && cpack)
    deb=$(packageFiles "$arch")
    bash scripts/check-package.sh "$deb" "build-debian-$arch"
fi
if ! $install_check; then
    echo "package.sh: $deb"
    exit 0
fi

# The check runs on this machine, whichever release built the package.
bash scripts/install-deps.sh --package
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
trap '"${sudo[@]}" dpkg --purge camtrack >/dev/null' EXIT
"${sudo[@]}" dpkg -i "$deb"
out=$(env -i SDL_VIDEODRIVER=no-such-driver /usr/bin/camtrack)
if [ "$out" != "fail to init sdl: No available video device" ]; then
    echo "package.sh: the installed camtrack printed: $out" >&2
    exit 1
fi
systemd-analyze verify /usr/lib/systemd/system/camtrack.service
if systemctl is-enabled --quiet camtrack.service 2>/dev/null; then
    echo "package.sh: camtrack.service is enabled by installing" >&2
    exit 1
fi
"${sudo[@]}" dpkg --purge camtrack
trap - EXIT
if [ -e /usr/bin/camtrack ] || [ -e /usr/lib/systemd/system/camtrack.service ]; then
    echo "package.sh: purging camtrack left its files behind" >&2
    exit 1
fi
echo "package.sh: $deb installs, runs and purges cleanly"
