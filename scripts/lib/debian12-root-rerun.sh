# Sourced by package.sh and cross-test.sh: the rule that the package is built on Debian 12, by running the caller again in the build root elsewhere.
# shellcheck shell=bash
#   rerunInDebian12RootOrExit SCRIPT [ARG ...]
#       on a machine that is not Debian 12: SCRIPT ARGs run in camtrack's
#       Debian 12 build root (scripts/build-root.sh), then true (the caller's
#       build is done), or the calling script exits with their status;
#       on Debian 12: false, and the caller builds itself.

# The package serves Debian 12 and 13, so it is built as Debian's build
# daemons build for the oldest release it serves: by Debian 12's compiler
# against Debian 12's libraries. Both releases then build the same bytes.
rerunInDebian12RootOrExit() {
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
