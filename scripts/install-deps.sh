#!/bin/bash
# Installs the Debian packages camtrack needs, only those missing (Debian 12 or 13).
#   install-deps.sh [--tests] [--bench] [--sanitizers] [--cross=ARCH] [--package] [--roots=ARCH]
#                   [--boards[=ARCH]] [--count] [--tuio-client] [--update]
# --tests adds what the test suite needs, --bench what the benchmarks need,
# --sanitizers the clang toolchain of the sanitizer and fuzz builds;
# --cross=ARCH (armhf or arm64) the cross compiler, user-mode emulator, X
# server and package checker for testing on ARCH; --package what checking the
# installed package needs; --roots=ARCH what making a Debian root of ARCH
# needs (scripts/lib/debian-root.sh); --boards what the virtual boards'
# harness needs, and =ARCH the emulators of ARCH's board; --count the
# dynamically linked user-mode emulator that loads the instruction counter;
# --update refreshes apt's lists even when nothing is missing; --tuio-client
# (also with --tests and --cross) the TUIO tests' client alone.
set -euo pipefail

# OpenCV and SDL are built from Debian's source (scripts/build-opencv.sh,
# scripts/build-sdl.sh): dpkg-dev unpacks them; OpenCV links Debian's JPEG,
# PNG and zlib libraries; SDL takes current config.sub and config.guess from
# autotools-dev, and its X11 driver, loaded at run time, compiles against the
# Xlib and XShm headers.
build_packages=(g++ cmake make dpkg-dev libjpeg-dev libpng-dev zlib1g-dev
                autotools-dev libx11-dev libxext-dev)
# python3: the board harness's own tests; liblo-tools (oscdump) and nodejs,
# which runs the TUIO client library of camtrack-tuio's tests (below);
# the checkers of the tree's conventions, shellcheck and pycodestyle.
test_packages=(libgtest-dev libx11-dev xvfb python3 liblo-tools nodejs shellcheck pycodestyle)
bench_packages=(libbenchmark-dev libx11-dev xvfb)  # Xvfb: the presentation benchmark's X11 case
# The few names that differ between releases: clang's runtime (the
# sanitizers and libFuzzer) is that of the release's default clang.
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case "$release" in
    bookworm) clang_runtime=libclang-rt-14-dev ;;
    trixie) clang_runtime=libclang-rt-19-dev ;;
    *) clang_runtime="" ;;
esac
sanitizer_packages=(clang "$clang_runtime" python3)
host_arch=$(dpkg --print-architecture)

# mmdebstrap makes a root; a foreign one runs its maintainer scripts through
# qemu's user-mode emulation, which arch-test checks.
rootPackages() {
    echo mmdebstrap
    [ "$1" = "$host_arch" ] || echo arch-test qemu-user-static
}

# A board's full-system emulator; for a foreign board the user-mode one too,
# which lists the target's libraries for the initramfs.
boardPackages() {
    case "$1" in
        arm64 | armhf) echo qemu-system-arm ;;
        amd64) echo qemu-system-x86 ;;
        *) echo "install-deps.sh: no board for $1 (arm64, armhf or amd64)" >&2; return 2 ;;
    esac
    rootPackages "$1"
}
# The harness (python3), the initramfs (cpio; kmod and xz-utils for the
# compressed modules), the installed board's root and disk (e2fsprogs).
harness_packages=(python3 cpio kmod xz-utils mmdebstrap e2fsprogs)
# check-package.sh: lintian, and systemd-analyze for the units' exposure.
check_packages=(lintian systemd)

packages=("${build_packages[@]}")
update=false
tuio_client=false
for arg in "$@"; do
    case "$arg" in
        --tests) packages+=("${test_packages[@]}"); tuio_client=true ;;
        --cross=armhf) packages+=(g++-arm-linux-gnueabihf qemu-user-static xvfb "${check_packages[@]}" liblo-tools nodejs)
            tuio_client=true ;;
        --cross=arm64) packages+=(g++-aarch64-linux-gnu qemu-user-static xvfb "${check_packages[@]}" liblo-tools nodejs)
            tuio_client=true ;;
        --package) packages+=(fbset "${check_packages[@]}") ;;
        --bench) packages+=("${bench_packages[@]}") ;;
        --roots=*) read -r -a more <<< "$(rootPackages "${arg#--roots=}" | xargs)"; packages+=("${more[@]}") ;;
        --boards) packages+=("${harness_packages[@]}") ;;
        --boards=*)
            board=$(boardPackages "${arg#--boards=}") || exit 2
            read -r -a more <<< "$(xargs <<< "$board")"
            packages+=("${harness_packages[@]}" "${more[@]}") ;;
        --count) packages+=(qemu-user) ;;
        --sanitizers)
            if [ -z "$clang_runtime" ]; then
                echo "install-deps.sh: clang's runtime package is known for Debian 12 and 13 only, not ${release:-this system}" >&2
                exit 2
            fi
            packages+=("${sanitizer_packages[@]}") ;;
        --tuio-client) packages+=(nodejs); tuio_client=true ;;
        --update) update=true ;;
        *) echo "install-deps.sh: unknown option $arg" >&2; exit 2 ;;
    esac
done

# The TUIO client library the tests of camtrack-tuio receive with, from the
# npm registry as tools/tests/tuio_client/package-lock.json pins it (exact
# versions and their hashes), into node_modules beside it; again only when
# the lock file changes.
tuio_client_dir=$(cd "$(dirname "$0")/.." && pwd)/tools/tests/tuio_client
tuio_client_lock=$(sha256sum < "$tuio_client_dir/package-lock.json")
tuio_client_stamp=$tuio_client_dir/node_modules/.installed-lock
if $tuio_client && [ "$(cat "$tuio_client_stamp" 2>/dev/null)" = "$tuio_client_lock" ]; then
    tuio_client=false  # installed already; nodejs alone runs it
fi
# Debian's nodejs comes without npm, which is a package of its own; a
# nodejs from elsewhere may bring its own npm.
if $tuio_client && ! command -v npm > /dev/null; then
    packages+=(npm)
fi
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$package")
    fi
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
# Others may be running apt on the same machine: wait for their lock.
lock_wait=(-o DPkg::Lock::Timeout=600)
if $update || [ ${#missing[@]} -gt 0 ]; then
    "${sudo[@]}" apt-get "${lock_wait[@]}" update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

if $tuio_client; then
    (cd "$tuio_client_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    echo "$tuio_client_lock" > "$tuio_client_stamp"
fi
