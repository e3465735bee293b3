# Sourced by scripts: apt for another architecture with a private state, and unpacking its .debs without dpkg's database.
# shellcheck shell=bash
#
#   privateAptSetUp ARCH DIR     # lists, .debs and an empty dpkg status under DIR
#   privateApt ARGS...           # apt-get with that configuration
#   privateAptChosen ARGS...     # "name version" of each package `install ARGS` would bring
#   privateAptArchives           # those lines (stdin) as paths of downloaded .debs
#   unpackDebs TRIPLET ROOT DEB...
#   debianSuites deb|deb-src     # the host's Debian suites of main, as sources lines
#
# The host's sources, keys and network settings are used as they are; the
# host's own package state is neither read nor changed.

# apt's state and cache, all under DIR, as lines of apt.conf.
privateAptState() {
    local dir=$1
    cat <<EOF
Dir::State "$dir";
Dir::State::lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir";
Dir::Cache::archives "$dir/archives";
EOF
}

privateAptSetUp() {
    local arch=$1 dir=$2
    mkdir -p "$dir/lists/partial" "$dir/archives/partial"
    : > "$dir/status"
    {
        cat <<EOF
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
APT::Install-Recommends "false";
EOF
        privateAptState "$dir"
    } > "$dir/apt.conf"
    privateAptSandbox "$dir/apt.conf"
    private_apt_dir=$dir
}

privateApt() {
    apt-get -c "$private_apt_dir/apt.conf" "$@"
}

privateAptChosen() {
    privateApt install -s "$@" | sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p'
}

# Only the versions chosen: the archive directory may still hold older ones
# from earlier runs. A package not downloaded leaves its pattern unexpanded,
# which dpkg then reports as missing.
privateAptArchives() {
    local name version
    while read -r name version; do
        printf '%s\n' "$private_apt_dir/archives/${name}_${version//:/%3a}_"*.deb
    done
}

# Unpacks every DEB into a new ROOT, then does what the skipped maintainer
# scripts and the host's view of absolute links would otherwise break.
unpackDebs() {
    local triplet=$1 root=$2
    shift 2
    rm -rf "$root"
    mkdir -p "$root"
    printf '%s\0' "$@" | xargs -0 -P "$(nproc)" -I{} dpkg -x {} "$root"

    # The alternatives links that libblas3 and liblapack3 register, which
    # OpenCV's core links against.
    local libdir=$root/usr/lib/$triplet
    local library
    for library in blas/libblas.so.3 lapack/liblapack.so.3; do
        if [ -e "$libdir/$library" ]; then
            ln -sfn "$library" "$libdir/${library#*/}"
        fi
    done

    # Absolute links point into the host; seen from the tree they would
    # dangle, and the linker would quietly take a static archive or a host file.
    local link
    find "$root" -lname '/*' -print0 | while IFS= read -r -d '' link; do
        ln -sfnr "$root$(readlink "$link")" "$link"
    done
}

debianTriplet() {
    case "$1" in
        armhf) echo arm-linux-gnueabihf ;;
        arm64) echo aarch64-linux-gnu ;;
        amd64) echo x86_64-linux-gnu ;;
        *) echo "unknown Debian architecture $1" >&2; return 2 ;;
    esac
}

# The suites of main the host's own apt uses (its release, updates and
# security), as sources lines of TYPE (deb or deb-src) through the host's
# mirror; with RELEASE, the same suites of that release instead: one Debian
# mirror serves every release, under the release's own suite names.
#   debianSuites TYPE [RELEASE]
# shellcheck disable=SC2016  # $(REPO_URI) and the others are apt's fields
debianSuites() {
    if [ $# -eq 1 ]; then
        apt-get indextargets --format "$1"' $(REPO_URI) $(RELEASE) main' \
            'Identifier: Packages' 'Component: main' 'Origin: Debian' | sort -u
        return
    fi
    apt-get indextargets --format '$(REPO_URI) $(CODENAME)' \
        'Identifier: Packages' 'Component: main' 'Origin: Debian' |
        sed -nE "s/^([^ ]+) [a-z]+(-updates|-security)?\$/$1 \1 $2\2 main/p" | sort -u
}

# The libraries camtrack builds from Debian's sources (OpenCV) are Debian 12's
# on every release, so that they give the same results on every board.
source_release=bookworm

# Source packages: a private state whose only sources are deb-src lines for
# source_release's suites through the host's own Debian mirror.
#   privateSourceAptSetUp DIR    # then privateApt source|showsrc ...
#   privateSourceRefresh MINUTES # its lists refreshed unless that was done in the
#                                # last MINUTES (0: now); false when they could not be
#   newestSource PACKAGE         # the newest version of source PACKAGE they offer (nothing if none)
privateSourceAptSetUp() {
    local dir=$1
    mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/sources.list.d"
    : > "$dir/status"
    debianSuites deb-src "$source_release" > "$dir/sources.list"
    if [ ! -s "$dir/sources.list" ]; then
        echo "private-apt.sh: the host uses no Debian suite of main to take sources from" >&2
        return 1
    fi
    {
        privateAptState "$dir"
        cat <<CONF
Dir::Etc::sourcelist "$dir/sources.list";
Dir::Etc::sourceparts "$dir/sources.list.d";
CONF
    } > "$dir/apt.conf"
    privateAptSandbox "$dir/apt.conf"
    private_apt_dir=$dir
}

privateSourceRefresh() {
    if [ -n "$(find "$private_apt_dir/updated" -mmin -"$1" 2>/dev/null)" ]; then
        return 0
    fi
    privateApt update -q >&2 || return 1
    touch "$private_apt_dir/updated"
}

newestSource() {
    privateApt source --print-uris -q "$1" | awk -v prefix="$1_" \
        '{ name = $2; if (index(name, prefix) == 1 && name ~ /\.dsc$/) { sub(/\.dsc$/, "", name); print substr(name, length(prefix) + 1) } }'
}

# apt's download user cannot write into a directory of root's such as ~/.cache
# or a work tree; as root, apt downloads as root, as it would after warning.
privateAptSandbox() {
    if [ "$(id -u)" -eq 0 ]; then
        echo 'APT::Sandbox::User "root";' >> "$1"
    fi
}
