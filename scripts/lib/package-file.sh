# Sourced by cross-test.sh, package.sh and the board harness: where camtrack's Debian package lies, and how it comes out the same bytes wherever it is built.
#   packageFiles ARCH       # the .debs cpack left for ARCH (one after a build), one a line
#   builtInDebian12Root SCRIPT [ARG ...]
#                           # on a machine that is not Debian 12: SCRIPT ARGs run in
#                           # camtrack's Debian 12 build root (scripts/build-root.sh),
#                           # then true (the caller's build is done), or the calling
#                           # script exits with their status; on Debian 12: false
#   packageDate             # exports SOURCE_DATE_EPOCH, unless it is set already
#   crossPackage ARCH       # build-ARCH (built) installed, its Depends derived,
#                           # packaged by cpack and checked by check-package.sh
# Paths are relative to the repository's top: build/ for this machine's own
# architecture, build-ARCH/ for a cross build.

packageFiles() {
    local dir=build-$1
    if [ "$1" = "$(dpkg --print-architecture)" ]; then
        dir=build
    fi
    compgen -G "$dir/camtrack_*_$1.deb" || true
}

# The package serves Debian 12 and 13, so it is built as Debian's build
# daemons build for the oldest release it serves: by Debian 12's compiler
# against Debian 12's libraries. Both releases then build the same bytes.
builtInDebian12Root() {
    if [ "$(. /etc/os-release && echo "${VERSION_ID:-}")" = 12 ]; then
        return 1
    fi
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    local status=0
    "${sudo[@]}" bash scripts/build-root.sh "$@" || status=$?
    if [ "$status" -ne 0 ]; then
        exit "$status"
    fi
}

# Every time stamp in the package (its archive members, their files) is
# the commit's date, as Debian takes the changelog's; an export without
# history (git archive) takes the changelog's date.
packageDate() {
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        export SOURCE_DATE_EPOCH
    elif git -c safe.directory="$PWD" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        # Whoever owns the tree (root's build root reads a user's).
        SOURCE_DATE_EPOCH=$(git -c safe.directory="$PWD" log -1 --format=%ct)
        export SOURCE_DATE_EPOCH
    else
        SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/deb/changelog -STimestamp)
        export SOURCE_DATE_EPOCH
    fi
}

crossPackage() {
    local arch=$1 staged=build-$1/staged programs
    rm -rf "$staged"
    cmake --install "build-$arch" --prefix "$PWD/$staged" >/dev/null
    # The package's Depends, from the libraries its programs need (no
    # dpkg-shlibdeps for a foreign architecture: see package-depends.sh).
    mapfile -t programs < <(find "$staged" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
    bash scripts/package-depends.sh "build-debian-$arch" "${programs[@]}" > "build-$arch/package-depends.txt"
    echo "Depends: $(cat "build-$arch/package-depends.txt")"
    packageFiles "$arch" | xargs -r rm -f
    packageDate
    (cd "build-$arch" && cpack)
    bash scripts/check-package.sh "$(packageFiles "$arch")" "build-debian-$arch"
}
