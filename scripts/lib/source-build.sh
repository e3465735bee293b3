# Sourced by build-opencv.sh and build-sdl.sh: their shared command line, their lines, and the source version each builds.
#
#   sourceBuildArguments "$@"      # arch, host_arch and triplet from ARCH; usage and exit 2 otherwise
#   say TEXT...                    # one line on standard error, after the script's name
#   offeredSourceVersion PACKAGE   # the newest version of source PACKAGE the private lists offer
#
# Needs private-apt.sh (debianTriplet, privateSourceRefresh, newestSource) and
# privateSourceAptSetUp done before offeredSourceVersion.

source_build_script=${0##*/}

sourceBuildArguments() {
    if [ $# -ne 1 ]; then
        echo "usage: $source_build_script amd64|armhf|arm64" >&2
        exit 2
    fi
    arch=$1
    host_arch=$(dpkg --print-architecture)
    triplet=$(debianTriplet "$arch")
}

say() {
    echo "$source_build_script: $*" >&2
}

# The lists are refreshed at most every ten minutes, so three architectures in
# a row ask the mirror once.
offeredSourceVersion() {
    if ! privateSourceRefresh 10; then
        say "Debian's source lists could not be refreshed; the last ones are used"
    fi
    newestSource "$1"
}
