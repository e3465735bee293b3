#!/bin/bash
# Shows a camtrack .deb and checks what installing it on a bare Debian 12 system of its architecture pulls in.
#   check-package.sh DEB DIR
# Prints the package's fields and files and fails on any error or warning
# lintian finds in it, then resolves `apt install ./DEB`
# against an empty package state (a private apt in DIR/apt, shared with
# cross-sysroot.sh for the same architecture) and lists every package that
# would come with it; fails if any of them is part of Qt or GTK. For a foreign
# architecture the package and exactly those packages are also unpacked into
# DIR/installed, and the program's loader must find every library there.
set -euo pipefail
source "$(dirname "$0")/private-apt.sh"

if [ $# -ne 2 ]; then
    echo "usage: check-package.sh DEB DIR" >&2
    exit 2
fi
deb=$(realpath "$1")
dir=$(mkdir -p "$2" && cd "$2" && pwd)
arch=$(dpkg-deb -f "$deb" Architecture)

dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
# Debian's own conventions: copyright, changelog, manual pages, maintainer scripts.
lintian --fail-on error,warning --no-tag-display-limit "$deb"

privateAptSetUp "$arch" "$dir/apt"
privateApt update -q >/dev/null
chosen=$(privateAptChosen "$deb")
grep -v '^camtrack ' <<< "$chosen" > "$dir/pulled.txt" || true
echo "apt install ./$(basename "$deb") on a bare $arch system pulls $(wc -l < "$dir/pulled.txt") packages (list: $dir/pulled.txt)"
if grep -E '^(lib)?(qt|gtk)' "$dir/pulled.txt"; then
    echo "check-package.sh: the packages above belong to Qt or GTK" >&2
    exit 1
fi

if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    exit 0
fi
case "$arch" in
    armhf) qemu=qemu-arm-static loader=/lib/ld-linux-armhf.so.3 ;;
    arm64) qemu=qemu-aarch64-static loader=/lib/ld-linux-aarch64.so.1 ;;
    *) echo "check-package.sh: no emulator known for $arch" >&2; exit 2 ;;
esac
privateApt install -q -y --download-only "$deb" >/dev/null
root=$dir/installed
mapfile -t debs < <(privateAptArchives < "$dir/pulled.txt")
unpackDebs "$(debianTriplet "$arch")" "$root" "${debs[@]}" "$deb"
# The emulator takes every path from the unpacked tree first, and the host
# has no libraries of this architecture to fall back on.
if ! libraries=$("$qemu" -L "$root" "$root$loader" --list "$root/usr/bin/camtrack") \
        || grep 'not found' <<< "$libraries"; then
    echo "check-package.sh: the package does not pull in every library it needs" >&2
    exit 1
fi
echo "every library the program loads comes with it: $(wc -l <<< "$libraries") files"
