# Sourced by build-opencv.sh and build-sdl.sh: their shared command line, their lines, Debian's flags, the source version each builds, and their cache.
# shellcheck shell=bash
#
#   sourceBuildArguments "$@"      # arch, host_arch and triplet from ARCH; usage and exit 2 otherwise
#   say TEXT...                    # one line on standard error, after the script's name
#   debianFlags NAME               # Debian's NAME (CFLAGS, ...) for arch, run in source_dir
#   offeredSourceVersion PACKAGE   # the newest version of source PACKAGE the private lists offer
#   sourceBuildKey < KEY_TEXT      # the cache key, from what decides the build's result
#   sourceBuildPrefix CACHE VERSION KEY
#                                  # where the build goes: CACHE/VERSION-ARCH-KEY
#   sourceBuildLockExitingIfDone CACHE PREFIX CONFIG_DIR
#                                  # holds arch's lock; when PREFIX's build is done
#                                  # already, prints CONFIG_DIR and exits the script
#   sourceBuildDone NAME VERSION STARTED PREFIX BUILD_DIR CONFIG_DIR
#                                  # after the install into PREFIX: the log (BUILD_DIR.log)
#                                  # into the cache, BUILD_DIR gone, the build marked done
#                                  # and said (since STARTED, date +%s), CONFIG_DIR printed
#
# Needs private-apt.sh (debianTriplet, privateSourceRefresh, newestSource) and
# privateSourceAptSetUp done before offeredSourceVersion.

source_build_script=${0##*/}

# The build's shared state: ARCH, this machine's architecture and ARCH's GNU
# triplet (sourceBuildArguments), and the source tree being built, which
# the builder sets once it is unpacked.
source_dir=

# shellcheck disable=SC2034  # host_arch and triplet are the builders'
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

# Debian's flags for a package build of this architecture: -O2, hardening
# (stack protector, fortify, relro, now, and the branch protection of the
# architecture) and -ffile-prefix-map for the source directory, under which
# the build directory lies too, so no build path reaches a message.
# Debug information is left out: nobody debugs into this build, and it would
# slow the build and swell the cache. Its text is part of SDL's cache key,
# hence arch and source_dir read as they are rather than passed.
debianFlags() {
    (cd "$source_dir" && DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_HOST_ARCH=$arch \
        dpkg-buildflags --get "$1" 2>/dev/null) | sed 's/\(^\| \)-g\( \|$\)/ /g'
}

# The lists are refreshed at most every ten minutes, so three architectures in
# a row ask the mirror once.
offeredSourceVersion() {
    if ! privateSourceRefresh 10; then
        say "Debian's source lists could not be refreshed; the last ones are used"
    fi
    newestSource "$1"
}

sourceBuildKey() {
    sha256sum | cut -c1-16
}

sourceBuildPrefix() {
    echo "$1/$2-$arch-$3"
}

# Builds of one architecture wait for each other; the lock is held until the script ends.
sourceBuildLockExitingIfDone() {
    exec 9> "$1/lock-$arch"
    flock 9
    if [ -f "$2/done" ]; then
        echo "$3"
        exit 0
    fi
}

sourceBuildDone() {
    local name=$1 version=$2 started=$3 prefix=$4 build_dir=$5 config_dir=$6
    mv "$build_dir.log" "$prefix/build.log"
    rm -rf "$build_dir"
    echo "$version" > "$prefix/done"
    say "$name $version for $arch built in $(( $(date +%s) - started )) s: $prefix"
    echo "$config_dir"
}
