#!/bin/bash
# Shows a camtrack .deb and checks what installing it on a bare Debian 12 system of its architecture pulls in.
#   check-package.sh DEB DIR
# Prints the package's fields and files and fails on any error or warning
# lintian finds in it or when systemd rates one of its units' exposure above
# 2.0 (of 10: `systemd-analyze security`), then resolves `apt install ./DEB`
# against an empty package state (a private apt in DIR/apt, shared with
# cross-sysroot.sh for the same architecture) and lists every package that
# would come with it; fails if any of them is part of Qt or GTK, or is one of
# OpenCV's own shared libraries, FFmpeg, GStreamer or GDAL. For a foreign
# architecture the package and exactly those packages are also unpacked into
# DIR/installed, and each program's loader must find every library there.
set -euo pipefail
source "$(dirname "$0")/lib/private-apt.sh"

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
# Every tag shown (--tag-display-limit 0, what the deprecated
# --no-tag-display-limit was); as root, which CI is, lintian warns that it
# runs as root unless told that this is meant: the package is this build's own.
lintian_root=()
if [ "$(id -u)" -eq 0 ]; then
    lintian_root=(--allow-root)
fi
lintian --fail-on error,warning --tag-display-limit 0 "${lintian_root[@]}" "$deb"
# The units as packaged, rated without loading them (systemd's scale times
# ten for --threshold): camtrack's own, its short helpers as root (the mark
# that a unit awaits its camera included), and camtrack-tuio's template.
mkdir -p "$dir/unit"
for unit in camtrack.service camtrack-camera-back.service camtrack-awaits-camera@.service camtrack-camera-reset.service \
            camtrack-gave-up.service camtrack-tuio@.service; do
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/lib/systemd/system/$unit" > "$dir/unit/$unit"
    if ! rating=$(systemd-analyze security --offline=yes --threshold=20 --no-pager "$dir/unit/$unit" 2>&1); then
        echo "$rating" >&2
        echo "check-package.sh: $unit is rated above 2.0 or could not be rated" >&2
        exit 1
    fi
    grep 'Overall exposure level' <<< "$rating"
done

privateAptSetUp "$arch" "$dir/apt"
privateApt update -q >/dev/null
chosen=$(privateAptChosen "$deb")
grep -v '^camtrack ' <<< "$chosen" > "$dir/pulled.txt" || true
# Their Installed-Size fields (KiB) in the archive's lists.
kib=$(awk '{ print $1 "=" $2 }' "$dir/pulled.txt" \
    | xargs -r apt-cache -c "$private_apt_dir/apt.conf" show --no-all-versions 2>/dev/null \
    | awk '/^Installed-Size:/ { sum += $2 } END { print sum + 0 }')
echo "apt install ./$(basename "$deb") on a bare $arch system pulls $(wc -l < "$dir/pulled.txt") packages," \
    "$(( (kib + 512) / 1024 )) MiB installed (list: $dir/pulled.txt)"
if grep -E '^(lib)?(qt|gtk)' "$dir/pulled.txt"; then
    echo "check-package.sh: the packages above belong to Qt or GTK" >&2
    exit 1
fi
# OpenCV is linked in: neither its shared libraries nor their media tail.
if grep -E '^libopencv|^lib(avcodec|avformat|avutil|swscale)[0-9]|^libgstreamer|^libgdal' "$dir/pulled.txt"; then
    echo "check-package.sh: the packages above belong to OpenCV, FFmpeg, GStreamer or GDAL" >&2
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
for program in "$root"/usr/bin/camtrack* "$root"/usr/libexec/camtrack/camtrack-console-reset; do
    if ! libraries=$("$qemu" -L "$root" "$root$loader" --list "$program") \
            || grep 'not found' <<< "$libraries"; then
        echo "check-package.sh: the package does not pull in every library $(basename "$program") needs" >&2
        exit 1
    fi
    echo "every library $(basename "$program") loads comes with it: $(wc -l <<< "$libraries") files"
done
