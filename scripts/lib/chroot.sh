# Sourced by release-test.sh and build-root.sh: a command run in an unpacked Debian root under chroot, bounded in time, and the root's mounts and processes ended on every path.
# shellcheck shell=bash
#   chrootMounts ROOT            # /proc, a read-only /sys, terminals, shared memory and /tmp of its own
#   chrootBind ROOT PATH SOURCE  # SOURCE (a directory of this machine) bind-mounted at ROOT/PATH
#   chrootRun ROOT LIMIT COMMAND # bash -c COMMAND in ROOT with a clean environment (the
#                                # variables of chroot_variables added) for at most LIMIT
#                                # (timeout's form: 60m); its exit status, 124 when out of time
#   chrootCleanUp ROOT           # what still runs in ROOT killed, every mount under it undone
#   chrootMountsLeft ROOT        # the mounts still under ROOT, deepest first, one a line
#   chrootUnpack ROOT TARBALL    # ROOT made afresh from TARBALL (what runs in it ended
#                                # first); refuses, false, while a mount is left under ROOT
# Needs root. The caller traps EXIT to chrootCleanUp, so that Ctrl-C ends
# the command too: chrootRun runs it in the background for that.

chroot_variables=()
chroot_run_pid=""

chrootMounts() {
    local root=$1
    chrootMount "$root" /proc -t proc proc
    chrootMount "$root" /sys -t sysfs -o ro sysfs
    # The device nodes mmdebstrap made; terminals and shared memory of the root's own.
    chrootMount "$root" /dev/pts -t devpts -o newinstance,ptmxmode=0666 devpts
    ln -sfn pts/ptmx "$root/dev/ptmx"
    chrootMount "$root" /dev/shm -t tmpfs -o mode=1777 tmpfs
    chrootMount "$root" /tmp -t tmpfs -o mode=1777 tmpfs
}

chrootBind() {
    chrootMount "$1" "$2" --bind "$3"
}

chrootMount() {
    local target=$1$2
    shift 2
    mkdir -p "$target"
    mount "$@" "$target"
}

# timeout leads a process group of its own, which chrootCleanUp ends.
chrootRun() {
    local root=$1 limit=$2 command=$3 status=0
    timeout --kill-after=30s "$limit" \
        chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "${chroot_variables[@]}" /bin/bash -c "$command" &
    chroot_run_pid=$!
    wait "$chroot_run_pid" || status=$?
    chroot_run_pid=""
    return "$status"
}

# Kills the processes whose root is ROOT or a root nested in it: the command
# and what outlived it in process groups of its own (the tests start their
# children so), again until none is left, as one may have forked meanwhile.
chrootKillProcesses() {
    local root=$1 link pid found tries process_root
    for ((tries = 0; tries < 20; ++tries)); do
        found=false
        for link in /proc/[0-9]*/root; do
            process_root=$(readlink "$link" 2>/dev/null) || continue
            if [ "$process_root" = "$root" ] || [[ $process_root == "$root"/* ]]; then
                pid=${link#/proc/}
                kill -KILL "${pid%/root}" 2>/dev/null || true
                found=true
            fi
        done
        $found || return 0
        sleep 0.1
    done
}

# This run's mounts, those of a run killed outright and those of a root
# nested in this one, through which removing the root would reach the caches.
chrootMountsLeft() {
    awk -v prefix="$1/" 'index($2, prefix) == 1 { print $2 }' /proc/self/mounts | sort -r
}

chrootCleanUp() {
    local root=$1 mount
    if [ -n "$chroot_run_pid" ]; then
        kill -KILL -- "-$chroot_run_pid" 2>/dev/null || true
    fi
    chrootKillProcesses "$root"
    for mount in $(chrootMountsLeft "$root"); do
        umount "$mount" 2>/dev/null || umount -l "$mount" || true
    done
}

chrootUnpack() {
    local root=$1 tarball=$2
    chrootCleanUp "$root"
    # Never through a mount left standing: a bind mount reaches a cache or a work tree.
    if [ -n "$(chrootMountsLeft "$root")" ]; then
        echo "${0##*/}: $root still has mounts; not removing it" >&2
        return 1
    fi
    rm -rf --one-file-system "$root"
    mkdir -p "$root"
    tar -xf "$tarball" -C "$root"
}
