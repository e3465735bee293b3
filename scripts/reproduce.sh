#!/bin/bash
# Builds one commit's package for a board twice, in two places on the two Debian releases, with and without git, and compares them byte for byte.
#   reproduce.sh ARCH [COMMIT]      ARCH: armhf, arm64 or amd64; COMMIT: HEAD
# First in a fresh clone of COMMIT, with its history, under
# build-reproduce/ARCH/ on this machine (package.sh ARCH: here on Debian 12,
# in the Debian 12 build root otherwise); then in a fresh root of the other
# release, Debian 13 on a Debian 12 machine and Debian 12 on a Debian 13 one,
# in an export without git (git archive) that lies under another path and
# builds later, with OpenCV and SDL built in that root's own cache
# (release-test.sh RELEASE COMMIT "bash scripts/package.sh ARCH"). Each build
# takes its date from its own tree, as package.sh does anywhere.
# Prints both packages' sha256; when they differ, names every member whose
# contents or whose owner, mode or time stamp differ, and exits 1
# (diffoscope, when installed, shows how they differ). Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
    armhf | arm64 | amd64) arch=$1 ;;
    *) echo "usage: reproduce.sh armhf|arm64|amd64 [COMMIT]" >&2; exit 2 ;;
esac
commit=$(git rev-parse --verify "${2:-HEAD}^{commit}")
if [ "$(id -u)" -ne 0 ]; then
    echo "reproduce.sh: needs root (release-test.sh's root)" >&2
    exit 2
fi
case "$(. /etc/os-release && echo "${VERSION_ID:-}")" in
    12) other=trixie ;;
    *) other=bookworm ;;
esac
work=$PWD/build-reproduce/$arch
rm -rf "$work"
mkdir -p "$work"
build_dir=build-$arch
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    build_dir=build
fi

echo "reproduce.sh: camtrack ${commit:0:7} for $arch, first on this machine ($work/here)" >&2
git clone -q --shared --no-checkout . "$work/here"
git -C "$work/here" checkout -q --detach "$commit"
(cd "$work/here" && bash scripts/package.sh "$arch" > "$work/here.log" 2>&1) || {
    tail -n 40 "$work/here.log" >&2
    echo "reproduce.sh: the build on this machine failed (its log: $work/here.log)" >&2
    exit 1
}
first=$(compgen -G "$work/here/$build_dir/camtrack_*_$arch.deb")

echo "reproduce.sh: then in a fresh $other root" >&2
bash scripts/release-test.sh "$other" "$commit" "bash scripts/package.sh $arch" > "$work/$other.log" 2>&1 || {
    tail -n 40 "$work/$other.log" >&2
    echo "reproduce.sh: the build in the $other root failed (its log: $work/$other.log)" >&2
    exit 1
}
second=$(compgen -G "$PWD/build-release-$other/root/root/camtrack/$build_dir/camtrack_*_$arch.deb")
cp "$second" "$work/$other.deb"
second=$work/$other.deb

sha256sum "$first" "$second"
if cmp -s "$first" "$second"; then
    echo "reproduce.sh: the two builds of camtrack ${commit:0:7} for $arch are the same bytes"
    exit 0
fi

# Each member's path, owner, mode, time stamp and contents' sha256, one a line.
members() {
    local deb=$1 part dir
    for part in ctrl fsys; do
        dir=$(mktemp -d "$work/members.XXXXXX")
        dpkg-deb "--$part-tarfile" "$deb" | tar -x -C "$dir"
        dpkg-deb "--$part-tarfile" "$deb" | tar -tv --full-time |
            awk -v part="$part" '{ print part ":" $6 " " $1 " " $2 " " $4 " " $5 }'
        (cd "$dir" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum) | awk -v part="$part" '{ print part ":" $2 " " $1 }'
        rm -rf "$dir"
    done | sort
}
echo "reproduce.sh: the two builds differ in:" >&2
diff <(members "$first") <(members "$second") | sed -n 's/^[<>] \([^ ]*\) .*/  \1/p' | sort -u >&2
echo "reproduce.sh: diffoscope $first $second shows how" >&2
exit 1
