# Sourced by package.sh, cross-package.sh and build-root.sh: the date every time stamp of camtrack's package takes.
#   packageDate             # exports SOURCE_DATE_EPOCH, unless it is set already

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
