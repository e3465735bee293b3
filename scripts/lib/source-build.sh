# Sourced by build-opencv.sh and build-sdl.sh: their shared command line, their lines, the source version each builds, and their cache.
#
#   sourceBuildArguments "$@"      # arch, host_arch and triplet from ARCH; usage and exit 2 otherwise
#   say TEXT...                    # one line on standard error, after the script's name
#   offeredSourceVersion PACKAGE   # the newest version of source PACKAGE the private lists offer
#   sourceBuildPrefix < KEY_TEXT   # key, from what decides the build's result, and
#                                  # prefix, $cache/VERSION-ARCH-KEY, where the build goes
#   sourceBuildCached CONFIG_DIR   # holds ARCH's lock; when that build is done already,
#                                  # prints CONFIG_DIR and exits
#   sourceBuildDone NAME CONFIG_DIR  # after the install into prefix: the log ($build_dir.log)
#                                  # into the cache, build_dir gone, the build marked done
#                                  # and said (since $started), CONFIG_DIR printed
#
# Needs private-apt.sh (debianTriplet, privateSourceRefresh, newestSource) and
# privateSourceAptSetUp done before offeredSourceVersion; cache and version
# set before the cache's functions.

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

sourceBuildPrefix() {
    key=$(sha256sum | cut -c1-16)
    prefix=$cache/$version-$arch-$key
}

# Builds of one architecture wait for each other; the lock is held until the script ends.
sourceBuildCached() {
    exec 9> "$cache/lock-$arch"
    flock 9
    if [ -f "$prefix/done" ]; then
        echo "$1"
        exit 0
    fi
}

sourceBuildDone() {
    mv "$build_dir.log" "$prefix/build.log"
    rm -rf "$build_dir"
    echo "$version" > "$prefix/done"
    say "$1 $version for $arch built in $(( $(date +%s) - started )) s: $prefix"
    echo "$2"
}
