# Sourced by package.sh, cross-test.sh and the board harness: where camtrack's Debian package lies.
# shellcheck shell=bash
#   packageFiles ARCH       # the .debs cpack left for ARCH (one after a build), one a line
# Paths are relative to the repository's top: build/ for this machine's own
# architecture, build-ARCH/ for a cross build.

packageFiles() {
    local dir=build-$1
    if [ "$1" = "$(dpkg --print-architecture)" ]; then
        dir=build
    fi
    compgen -G "$dir/camtrack_*_$1.deb" || true
}
