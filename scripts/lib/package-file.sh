# Sourced by scripts: where camtrack's built Debian package of an architecture lies.
#   packageFiles ARCH     # the .debs cpack left for ARCH (one after a build), one a line
# Paths are relative to the repository's top: build/ for this machine's own
# architecture, build-ARCH/ for a cross build (cross-test.sh).

packageFiles() {
    local dir=build-$1
    if [ "$1" = "$(dpkg --print-architecture)" ]; then
        dir=build
    fi
    compgen -G "$dir/camtrack_*_$1.deb" || true
}
