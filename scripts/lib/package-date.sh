# Sourced by package.sh, cross-test.sh and build-root.sh: the date every time stamp of camtrack's package takes.
# shellcheck shell=bash
#   packageDate             # exports SOURCE_DATE_EPOCH, unless it is set already

# Every time stamp in the package (its archive members, their files) is the
# date of the changelog's latest entry, as Debian's own tools take it: the
# tree alone decides it, so a clone, a git archive export and a release
# tarball of the same sources give the same bytes.
packageDate() {
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/deb/changelog -STimestamp)
    fi
    export SOURCE_DATE_EPOCH
}
