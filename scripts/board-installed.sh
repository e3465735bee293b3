# Sourced by board-test.sh for --installed: a Debian 12 system on the virtual board, camtrack's package installed by apt.
#
# The root is made from Debian's packages alone (mmdebstrap, minbase with
# systemd, udev and kmod), then camtrack's .deb is installed into it with
# apt-get without recommended packages, so that its declared Depends decide
# what comes in and a package that forgot a program its unit runs fails here.
# The unit is enabled as the README says; the test agent runs as a service of
# its own (not part of the package). The disk boots through a small busybox
# initramfs that loads the block drivers and switches into it. No network in
# the guest: what it installs again comes from the .deb copied into the image.
# Cached in build-board-ARCH/: the base root as a tarball (renewed after
# installed_base_days days) and the .debs apt downloads.

readonly installed_suite=bookworm
readonly installed_base_days=3
readonly installed_image_size=1500M
readonly installed_agent_dir=/usr/local/lib/camtrack-board

# Foreign roots run their maintainer scripts through qemu's user-mode
# emulation: Debian's handlers, registered with F (the interpreter opened
# now, so that it works inside the chroot too).
registerEmulation() {
    local name
    case "$arch" in arm64) name=aarch64 ;; armhf) name=arm ;; *) return 0 ;; esac
    if ! mountpoint -q /proc/sys/fs/binfmt_misc; then
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    fi
    if [ ! -e "/proc/sys/fs/binfmt_misc/qemu-$name" ]; then
        cat "/usr/lib/binfmt.d/qemu-$name.conf" > /proc/sys/fs/binfmt_misc/register
    fi
}

# The suites of main the host's own apt uses (release, updates, security), as sources lines.
installedMirrors() {
    apt-get indextargets --format 'deb $(REPO_URI) $(RELEASE) main' \
        'Identifier: Packages' 'Component: main' 'Origin: Debian' | sort -u
}

# The minimal system, made again when older than installed_base_days; apt's lists stay in it.
baseRoot() {
    base_tarball=$work/base-$installed_suite-$arch.tar
    if [ -n "$(find "$base_tarball" -mtime -"$installed_base_days" 2>/dev/null)" ]; then
        echo "board $arch (installed): base root cached ($(du -m "$base_tarball" | cut -f1) MB)"
        return
    fi
    local mirrors started=$SECONDS
    mapfile -t mirrors < <(installedMirrors)
    [ ${#mirrors[@]} -gt 0 ] || { echo "board-test.sh: the host uses no Debian suite of main" >&2; exit 1; }
    rm -f "$base_tarball.part"
    mmdebstrap --quiet --format=tar --architectures="$arch" --variant=minbase \
        --include=systemd,systemd-sysv,udev,kmod --skip=cleanup/apt/lists \
        "$installed_suite" "$base_tarball.part" "${mirrors[@]}"
    mv "$base_tarball.part" "$base_tarball"
    echo "board $arch (installed): FIGURE base root made in $((SECONDS - started)) s, $(du -m "$base_tarball" | cut -f1) MB"
}

installed_mounts=()
unmountRoot() {
    local i
    for ((i = ${#installed_mounts[@]} - 1; i >= 0; --i)); do
        umount "${installed_mounts[i]}" 2>/dev/null || umount -l "${installed_mounts[i]}" || true
    done
    installed_mounts=()
}

# Runs a command in ROOT under chroot (emulated for a foreign ARCH).
inRoot() {
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        LC_ALL=C "$@"
}

# camtrack's .deb for ARCH, as cross-test.sh (or package.sh for amd64) leaves it; made
# again when the sources are newer.
packageFile() {
    local debs=("$build"/camtrack_*_"$arch".deb)
    if [ ! -e "${debs[0]}" ] || [ -n "$(find src tools packaging CMakeLists.txt -newer "${debs[0]}" | head -n 1)" ]; then
        echo "board $arch (installed): the package is made first (log: $work/package.log)" >&2
        if [ "$arch" = amd64 ]; then bash scripts/package.sh; else bash scripts/cross-test.sh "$arch"; fi > "$work/package.log" 2>&1 ||
            { tail -n 20 "$work/package.log" >&2; exit 1; }
        debs=("$build"/camtrack_*_"$arch".deb)
    fi
    [ -e "${debs[0]}" ] || { echo "board-test.sh: no camtrack package in $build" >&2; exit 1; }
    echo "${debs[0]}"
}

# The base root with camtrack's package installed by apt, its unit enabled, the agent and the kernel's modules.
installedRoot() {
    local deb=$1
    root=$work/installed-root
    unmountRoot
    rm -rf "$root"
    mkdir -p "$root" "$work/apt-archives/partial"
    local started=$SECONDS
    tar -xf "$base_tarball" -C "$root"
    local base_count base_size
    base_count=$(inRoot "$root" dpkg-query -W | wc -l)
    base_size=$(du -sm "$root" | cut -f1)
    mount --bind "$work/apt-archives" "$root/var/cache/apt/archives"
    installed_mounts+=("$root/var/cache/apt/archives")
    mount -t proc proc "$root/proc"
    installed_mounts+=("$root/proc")
    mkdir -p "$root/dev/pts"
    mount -t devpts -o newinstance devpts "$root/dev/pts"  # apt's terminal log
    installed_mounts+=("$root/dev/pts")
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    cp "$deb" "$root/root/"
    local name
    name=$(basename "$deb")
    local install=(apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "/root/$name")
    if ! inRoot "$root" "${install[@]}" > "$work/installed-apt.log" 2>&1; then
        # Lists older than the mirror's current files: once more with new ones.
        inRoot "$root" apt-get update -q >> "$work/installed-apt.log" 2>&1
        inRoot "$root" "${install[@]}" >> "$work/installed-apt.log" 2>&1 ||
            { tail -n 20 "$work/installed-apt.log" >&2; unmountRoot; exit 1; }
    fi
    unmountRoot
    local count size recommends
    count=$(inRoot "$root" dpkg-query -W | wc -l)
    size=$(du -sm "$root" | cut -f1)
    recommends=$(dpkg-deb -f "$deb" Recommends)
    echo "board $arch (installed): FIGURE package installed by apt in $((SECONDS - started)) s:" \
        "$((count - base_count)) packages added to the base's $base_count, $((size - base_size)) MB added to ${base_size} MB"
    echo "board $arch (installed): installed without recommended packages (the package recommends: ${recommends:-nothing})"
    rm -f "$root/etc/resolv.conf"
    echo board > "$root/etc/hostname"
    # As the README tells a user.
    inRoot "$root" systemctl enable camtrack.service 2>&1 | grep -v '^Created symlink' || true
    installAgent "$root"
    installModules "$root"
}

# The agent as a service of its own, started at boot; its lines go straight to the serial
# console (journald's copy to the console would prefix them).
installAgent() {
    local root=$1
    mkdir -p "$root$installed_agent_dir" "$root/var/lib/camtrack-board"
    cp "$build/tests/board/camtrack_board_agent" "$root$installed_agent_dir/"
    cat > "$root/etc/systemd/system/camtrack-board-agent.service" <<EOF
[Unit]
Description=camtrack virtual board test agent
After=systemd-modules-load.service systemd-udev-trigger.service

[Service]
Type=simple
ExecStart=$installed_agent_dir/camtrack_board_agent --installed
StandardOutput=file:/dev/$console
StandardError=journal

[Install]
WantedBy=multi-user.target
EOF
    inRoot "$root" systemctl enable camtrack-board-agent.service 2>&1 | grep -v '^Created symlink' || true
    # A login prompt on the serial console would hang the line up under the agent's output.
    ln -sfn /dev/null "$root/etc/systemd/system/serial-getty@$console.service"
}

# True when a kind's screen is vfb (nocamera's too).
needsVfb() {
    [[ " ${kinds[*]} " == *" vfb "* || " ${kinds[*]} " == *" nocamera "* ]]
}

# The kernel's modules that the board's devices need, with their dependencies, and depmod's index.
installModules() {
    local root=$1 module path
    local dir=/lib/modules/$kernel_version
    mkdir -p "$root$dir"
    cp "$kernel_tree$dir"/modules.{order,builtin,builtin.modinfo} "$root$dir/"
    local modules=(vivid uinput joydev virtio_gpu virtio_blk virtio_pci ext4 crc32c_generic)
    if needsVfb; then modules+=(vfb); fi  # built only when a kind needs it
    for module in "${modules[@]}"; do
        while read -r path; do
            mkdir -p "$root$(dirname "$path")"
            cp "$kernel_tree$path" "$root$path"
        done < <(modprobe -d "$kernel_tree" -S "$kernel_version" --show-depends "$module" |
                 sed -n "s|^insmod $kernel_tree\([^ ]*\).*|\1|p")
    done
    depmod -b "$root" "$kernel_version"
}

# The initramfs: busybox and the drivers the disk needs, then systemd on the disk.
installedInitramfs() {
    local initramfs=$work/initramfs-root
    rm -rf "$initramfs" "$work/unpacked"
    mkdir -p "$initramfs"/{bin,dev,proc,sys,newroot}
    local deb
    for deb in "${guest_debs[@]}"; do
        case "$(basename "$deb")" in busybox-static_*) dpkg -x "$deb" "$work/unpacked" ;; esac
    done
    cp "$work/unpacked/bin/busybox" "$initramfs/bin/busybox"
    cat > "$initramfs/init" <<EOF
#!/bin/busybox sh
# Loads the disk's drivers, mounts the disk and hands over to its systemd.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
$(for module in virtio_pci virtio_blk crc32c_generic ext4; do moduleLoads "$initramfs" "$module"; done)
for i in \$(seq 300); do [ -b /dev/vda ] && break; sleep 0.1; done
mount -t ext4 /dev/vda /newroot || { echo "board: FAIL initramfs: /dev/vda does not mount"; poweroff -f; }
umount /dev /sys /proc
exec switch_root /newroot /sbin/init
EOF
    chmod +x "$initramfs/init"
    (cd "$initramfs" && find . | cpio -o -H newc --quiet) > "$work/installed-initramfs.cpio"
}

# The ext4 disk made from the root: the pristine image each boot kind starts from.
installedImage() {
    local started=$SECONDS
    rm -f "$work/installed.img"
    truncate -s "$installed_image_size" "$work/installed.img"
    mke2fs -q -F -t ext4 -L board -d "$root" "$work/installed.img"
    echo "board $arch (installed): FIGURE disk image made in $((SECONDS - started)) s," \
        "$(du -sm "$root" | cut -f1) MB of files"
}

# Sets boot_args for one installed KIND: the disk copied afresh, the display that KIND has.
installedBootArgs() {
    local kind=$1 disk=$work/installed-$1.img
    cp --sparse=always "$work/installed.img" "$disk"
    boot_args=(-drive "file=$disk,format=raw,if=none,id=disk" -device virtio-blk-pci,drive=disk
               -kernel "$kernel_tree/boot/vmlinuz-$kernel_version" -initrd "$work/installed-initramfs.cpio"
               -append "console=$console quiet loglevel=1 panic=-1 rdinit=/init camtrack_board.kind=$kind")
    case "$kind" in
        drm) boot_args+=(-device virtio-gpu-pci,xres=854,yres=480) ;;
        drm-800x600) boot_args+=(-device virtio-gpu-pci,xres=800,yres=600) ;;
    esac
}

# The installed board for each KIND, one disk each (vfb, drm, drm-800x600, nocamera).
installedMain() {
    registerEmulation
    buildPrograms
    fetchGuestPackages
    if needsVfb; then buildVfbModule; fi
    local deb
    deb=$(packageFile)
    baseRoot
    trap 'unmountRoot; stopGuest' EXIT
    installedRoot "$deb"
    installedInitramfs
    installedImage
    total_passed=0
    total_failed=0
    for kind in "${kinds[@]}"; do
        installedBootArgs "$kind"
        echo "board $arch (installed, $kind): kernel $kernel_version, $(basename "$deb")"
        bootBoard "$kind"
    done
    echo "board-$arch installed: $total_passed passed, $total_failed failed"
    [ "$total_failed" -eq 0 ]
}
