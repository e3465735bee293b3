# Sourced by footprint.sh, release-test.sh and the board harness: a Debian root made by mmdebstrap and cached as a tarball, and the emulation a foreign one needs.
# shellcheck shell=bash
#   debianRoot TARBALL RELEASE ARCH [MMDEBSTRAP_OPTION ...]
#       makes TARBALL again when it is missing or older than debian_root_days
#       days: Debian's minbase of RELEASE for ARCH from the host's own Debian
#       mirrors under RELEASE's suite names, apt's lists kept, the options
#       added (an --include=, say), in 30 minutes at most. Says on standard
#       error when it makes one and how long it took; prints nothing else.
#   registerEmulation ARCH
#       Debian's qemu user-mode handler for a foreign ARCH (arm64, armhf)
#       registered in binfmt_misc with F (the interpreter opened now, so that
#       it works inside a chroot too), for mmdebstrap and chroot. Needs root.
declare -F debianSuites >/dev/null || source "${BASH_SOURCE[0]%/*}/private-apt.sh"

# Long enough for a day's runs to share a root; short enough that its
# packages are seldom behind the mirror's (apt then updates its lists).
debian_root_days=3

debianRoot() {
    local tarball=$1 release=$2 arch=$3
    shift 3
    if [ -n "$(find "$tarball" -mtime -"$debian_root_days" 2>/dev/null)" ]; then
        return 0
    fi
    local mirrors started=$SECONDS
    mapfile -t mirrors < <(debianSuites deb "$release")
    if [ ${#mirrors[@]} -eq 0 ]; then
        echo "debianRoot: the host uses no Debian suite of main" >&2
        return 1
    fi
    rm -f "$tarball.part"
    timeout --kill-after=30s 30m mmdebstrap --quiet --format=tar --architectures="$arch" --variant=minbase \
        --skip=cleanup/apt/lists "$@" "$release" "$tarball.part" "${mirrors[@]}" >&2
    mv "$tarball.part" "$tarball"
    echo "$release root for $arch made in $((SECONDS - started)) s, $(du -m "$tarball" | cut -f1) MB" >&2
}

registerEmulation() {
    local name
    case "$1" in
        arm64) name=aarch64 ;;
        armhf) name=arm ;;
        *) return 0 ;;
    esac
    if ! mountpoint -q /proc/sys/fs/binfmt_misc; then
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    fi
    if [ ! -e "/proc/sys/fs/binfmt_misc/qemu-$name" ]; then
        cat "/usr/lib/binfmt.d/qemu-$name.conf" > /proc/sys/fs/binfmt_misc/register
    fi
}
