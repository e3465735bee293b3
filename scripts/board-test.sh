#!/bin/bash
# Boots a virtual board under qemu and runs the unmodified camtrack there against the kernel's own drivers.
#   board-test.sh ARCH [KIND ...]     ARCH: arm64, armhf or amd64; KIND: drm, vfb (default: all the board has)
#   board-test.sh ARCH --installed [KIND ...]
#                                     Debian 12 with camtrack's package installed by apt, started by its
#                                     unit (scripts/board-installed.sh); KIND also drm-800x600, a fixed
#                                     framebuffer the unit cannot set, and nocamera, vfb on a board
#                                     without a camera (default: vfb drm drm-800x600 nocamera)
# The guest is Debian 12's kernel for ARCH with a busybox initramfs holding
# camtrack, the libraries it needs and the test agent (tests/board/), all
# from ARCH's build (build-ARCH/, or build/ for amd64). The camera is vivid
# (its output looped to its input), the joystick a uinput game pad, the
# screen /dev/fb0: vfb at 24 bits (built here from Debian's kernel source for
# the ARM kernels, which do not carry it) or a DRM framebuffer (qemu's
# virtio-gpu, 32 bits, fixed at 854x480). One boot per KIND; each prints its scenarios'
# lines and figures, then a summary; the status is non-zero on any failure.
# Downloads are kept in build-board-ARCH/ for the next run. Full emulation
# (TCG) only: KVM guests hang on this kind of machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-apt.sh
source scripts/board-installed.sh
PATH=$PATH:/usr/sbin:/sbin  # depmod and modprobe

if [ $# -lt 1 ]; then
    echo "usage: board-test.sh arm64|armhf|amd64 [--installed] [drm|vfb|drm-800x600|nocamera ...]" >&2
    exit 2
fi
arch=$1
shift
installed=false
if [ "${1:-}" = --installed ]; then
    installed=true
    shift
fi
case "$arch" in
    arm64)
        kernel_package=linux-image-arm64
        qemu=(qemu-system-aarch64 -M virt -cpu max,pauth-impdef=on)
        host_packages=(qemu-system-arm)
        console=ttyAMA0
        build=build-$arch
        sysroot=$PWD/build-debian-$arch/sysroot
        ;;
    armhf)
        kernel_package=linux-image-armmp-lpae
        qemu=(qemu-system-arm -M virt -cpu cortex-a15)
        host_packages=(qemu-system-arm)
        console=ttyAMA0
        build=build-$arch
        sysroot=$PWD/build-debian-$arch/sysroot
        ;;
    amd64)
        kernel_package=linux-image-amd64
        qemu=(qemu-system-x86_64 -M pc -cpu max)
        host_packages=(qemu-system-x86)
        console=ttyS0
        build=build
        sysroot=""  # the host is Debian 12 amd64: its own libraries
        ;;
    *)
        echo "board-test.sh: unknown architecture $arch" >&2
        exit 2
        ;;
esac
kinds=("$@")
if [ ${#kinds[@]} -eq 0 ]; then
    if $installed; then kinds=(vfb drm drm-800x600 nocamera); else kinds=(vfb drm); fi
fi
for kind in "${kinds[@]}"; do
    case "$kind" in
        drm | vfb) ;;
        drm-800x600 | nocamera) $installed || { echo "board-test.sh: $kind is a kind of --installed" >&2; exit 2; } ;;
        *) echo "board-test.sh: unknown framebuffer kind $kind" >&2; exit 2 ;;
    esac
done
triplet=$(debianTriplet "$arch")
work=$PWD/build-board-$arch
mkdir -p "$work/debs"

# A whole run stays bounded even when a guest hangs.
readonly boot_timeout=1500

installHostPackages() {
    local missing=() package
    if $installed; then host_packages+=(mmdebstrap arch-test qemu-user-static e2fsprogs); fi
    for package in "${host_packages[@]}" cpio kmod; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        "${sudo[@]}" apt-get update -q
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
            -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
    fi
}

# camtrack and the agent from ARCH's build, on the minimal OpenCV the package
# ships, configured as test.sh and cross-test.sh configure it.
buildPrograms() {
    local opencv_dir sdl_dir
    if [ "$arch" = amd64 ]; then
        bash scripts/install-deps.sh --tests
        opencv_dir=$(bash scripts/build-opencv.sh amd64)
        sdl_dir=$(bash scripts/build-sdl.sh amd64)
        cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
            -DOpenCV_DIR="$opencv_dir" -DSDL_DIR="$sdl_dir" >/dev/null
    else
        bash scripts/install-deps.sh --cross="$arch"
        opencv_dir=$(bash scripts/build-opencv.sh "$arch")
        sdl_dir=$(bash scripts/build-sdl.sh "$arch")
        if [ ! -d "$sysroot" ]; then
            bash scripts/cross-sysroot.sh "$arch" "build-debian-$arch"
        fi
        cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
            -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$arch.cmake" \
            -DCMAKE_SYSROOT="$sysroot" -DOpenCV_DIR="$opencv_dir" -DSDL_DIR="$sdl_dir" >/dev/null
    fi
    cmake --build "$build" -j "$(nproc)" --target camtrack camtrack_board_agent camtrack-console-reset
}

# The kernel, busybox and fbset as Debian packages for ARCH, downloaded once.
fetchGuestPackages() {
    privateAptSetUp "$arch" "$work/apt"
    if [ -z "$(find "$work/apt/lists" -name '*Packages*' -mtime -1 2>/dev/null | head -n 1)" ]; then
        privateApt update -q >/dev/null
    fi
    kernel_version=$(apt-cache -c "$private_apt_dir/apt.conf" depends "$kernel_package" |
        sed -n 's/^ *Depends: linux-image-\(6[^ ]*\)$/\1/p' | head -n 1)
    [ -n "$kernel_version" ] || { echo "board-test.sh: no kernel behind $kernel_package" >&2; exit 1; }
    local wanted=("linux-image-$kernel_version" busybox-static fbset) name version
    guest_debs=()
    while read -r name version; do
        [ "$name" != "linux-image-$kernel_version" ] || kernel_package_version=$version
        local deb=("$work/debs/${name}_${version//:/%3a}_"*.deb)
        if [ ! -e "${deb[0]}" ]; then
            (cd "$work/debs" && privateApt download -q "$name=$version" >/dev/null 2>&1)
            deb=("$work/debs/${name}_${version//:/%3a}_"*.deb)
        fi
        guest_debs+=("${deb[0]}")
    done < <(privateAptChosen "${wanted[@]}" | grep -E "^(linux-image-$kernel_version|busybox-static|fbset) ")
    [ ${#guest_debs[@]} -eq 3 ] || { echo "board-test.sh: guest packages missing" >&2; exit 1; }
    kernel_tree=$work/kernel-$kernel_version
    if [ ! -f "$kernel_tree/lib/modules/$kernel_version/modules.dep" ]; then
        rm -rf "$kernel_tree"
        dpkg -x "$work/debs/linux-image-${kernel_version}_"*.deb "$kernel_tree"
        depmod -b "$kernel_tree" "$kernel_version"  # the package ships no modules.dep
    fi
}

# Downloads PACKAGE=VERSION into the cache unless it is there; prints its path.
# With --host, for the host's own architecture through the host's apt.
cachedDeb() {
    local host=false
    if [ "$1" = --host ]; then host=true; shift; fi
    local name=${1%%=*} version=${1#*=}
    local deb=("$work/debs/${name}_${version//:/%3a}_"*.deb)
    if [ ! -e "${deb[0]}" ]; then
        if $host; then
            (cd "$work/debs" && { apt-get download -q "$1" >/dev/null 2>&1 ||
                { apt-get update -q >/dev/null && apt-get download -q "$1" >/dev/null; }; })
        else
            (cd "$work/debs" && privateApt download -q "$1" >/dev/null 2>&1)
        fi
        deb=("$work/debs/${name}_${version//:/%3a}_"*.deb)
    fi
    [ -e "${deb[0]}" ] || { echo "board-test.sh: could not download $1" >&2; exit 1; }
    echo "${deb[0]}"
}

# Debian's ARM kernels carry no vfb: it is built out of tree from Debian's
# source of the same kernel, its headers and kbuild, with the cross
# compiler, once per kernel, and put where depmod finds it.
buildVfbModule() {
    local module=$kernel_tree/lib/modules/$kernel_version/updates/vfb.ko
    if [ -e "$kernel_tree/lib/modules/$kernel_version/kernel/drivers/video/fbdev/vfb.ko" ] || [ -e "$module" ]; then
        return
    fi
    local abi flavour make_arch tree=$work/vfb-build version=$kernel_package_version
    abi=$(echo "$kernel_version" | cut -d- -f1,2)
    flavour=${kernel_version#"$abi"-}
    case "$arch" in arm64) make_arch=arm64 ;; armhf) make_arch=arm ;; *) make_arch=x86 ;; esac
    rm -rf "$tree"
    mkdir -p "$tree/module"
    local deb
    for deb in "$(cachedDeb "linux-headers-$abi-common=$version")" \
               "$(cachedDeb "linux-headers-$abi-$flavour=$version")" \
               "$(cachedDeb --host "linux-kbuild-${abi%.*}=$version")" \
               "$(cachedDeb "linux-source-${abi%.*}=$version")"; do
        dpkg -x "$deb" "$tree/root"
    done
    tar -xJf "$tree/root/usr/src/linux-source-${abi%.*}.tar.xz" -C "$tree" --strip-components=1 \
        "linux-source-${abi%.*}/drivers/video/fbdev/vfb.c"
    cp "$tree/drivers/video/fbdev/vfb.c" "$tree/module/"
    echo 'obj-m := vfb.o' > "$tree/module/Kbuild"
    local headers=$tree/root/usr/src/linux-headers-$kernel_version
    sed -i "s|include /usr/src/|include $tree/root/usr/src/|" "$headers/Makefile"
    make -s -C "$headers" M="$tree/module" ARCH="$make_arch" CROSS_COMPILE="$triplet-" modules 2>&1 |
        grep -v "Skipping BTF generation" || true  # no vmlinux here, and BTF is not needed
    [ -e "$tree/module/vfb.ko" ] || { echo "board-test.sh: vfb.ko was not built" >&2; exit 1; }
    mkdir -p "$(dirname "$module")"
    cp "$tree/module/vfb.ko" "$module"
    depmod -b "$kernel_tree" "$kernel_version"
    rm -rf "$tree"
}

# Copies into ROOT the file at PATH of the sysroot (links followed), at the same path.
copyFromSysroot() {
    local root=$1 path=$2
    mkdir -p "$root$(dirname "$path")"
    cp -L "$sysroot$path" "$root$path"
}

# Every shared library the given programs of ROOT need, as the guest's loader
# finds them: NEEDED entries looked up in RUNPATH ($ORIGIN included), then the
# system directories, from the sysroot at the same paths.
collectLibraries() {
    local root=$1
    shift
    local -A seen=()
    local queue=("$@") file needed dir found interpreter
    interpreter=$(readelf -l "$1" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
    copyFromSysroot "$root" "$interpreter"
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        local origin runpath dirs=()
        origin=$(dirname "${file#"$root"}")
        runpath=$(readelf -d "$file" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
        if [ -n "$runpath" ]; then
            IFS=: read -ra dirs <<< "${runpath//\$ORIGIN/$origin}"
        fi
        dirs+=("/lib/$triplet" "/usr/lib/$triplet" /lib /usr/lib)
        for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
            [ -z "${seen[$needed]:-}" ] || continue
            seen[$needed]=1
            found=""
            for dir in "${dirs[@]}"; do
                if [ -e "$sysroot$dir/$needed" ]; then
                    found=$dir/$needed
                    break
                fi
            done
            if [ -z "$found" ]; then
                echo "board-test.sh: $needed (needed by ${file#"$root"}) not found" >&2
                exit 1
            fi
            copyFromSysroot "$root" "$found"
            queue+=("$root$found")
        done
    done
    echo "${#seen[@]}"
}

# Prints "insmod PATH" for MODULE and what it needs, in loading order; copies the files into ROOT.
moduleLoads() {
    local root=$1 module=$2 params=${3:-} path last
    local -a lines
    mapfile -t lines < <(modprobe -d "$kernel_tree" -S "$kernel_version" --show-depends "$module" | grep '^insmod')
    last=${#lines[@]}
    for ((i = 0; i < last; ++i)); do
        path=${lines[i]#insmod "$kernel_tree"}
        path=${path%% *}
        mkdir -p "$root$(dirname "$path")"
        cp "$kernel_tree$path" "$root$path"
        if [ $((i + 1)) -eq "$last" ]; then
            echo "insmod $path $params"
        else
            echo "insmod $path 2>/dev/null"  # already loaded for an earlier module: fine
        fi
    done
}

# The initramfs for one framebuffer KIND: busybox, fbset, camtrack, the agent, their libraries, the drivers.
buildImage() {
    local kind=$1 root=$work/root-$1
    rm -rf "$root"
    mkdir -p "$root"/{bin,dev,proc,sys,tmp,board,usr/bin,usr/sbin}
    local deb unpacked=$work/unpacked
    rm -rf "$unpacked"
    for deb in "${guest_debs[@]}"; do
        case "$(basename "$deb")" in busybox-static_* | fbset_*) dpkg -x "$deb" "$unpacked" ;; esac
    done
    cp "$unpacked/bin/busybox" "$root/bin/busybox"
    cp "$unpacked/bin/fbset" "$root/usr/sbin/fbset"
    cp "$build/src/camtrack" "$root/usr/bin/camtrack"
    cp "$build/tests/board/camtrack_board_agent" "$root/board/camtrack_board_agent"
    # The package's console repair, which the agent uses after a SIGKILL.
    mkdir -p "$root/usr/libexec/camtrack"
    cp "$build/tools/camtrack-console-reset" "$root/usr/libexec/camtrack/"
    local libraries
    libraries=$(collectLibraries "$root" "$root/usr/bin/camtrack" "$root/board/camtrack_board_agent" "$root/usr/sbin/fbset" \
                "$root/usr/libexec/camtrack/camtrack-console-reset")

    # vivid: one HDMI input on the capture node, one HDMI output on the
    # output node, so that the output can loop to the input.
    local vivid_params="n_devs=1 node_types=0x101 num_inputs=1 input_types=0x3 num_outputs=1 output_types=0x1"
    local vivid_loads fb_loads fbmode_depth=""
    vivid_loads=$(moduleLoads "$root" vivid "$vivid_params")
    local share_loads=""
    if [ "$kind" = vfb ]; then
        fb_loads=$(moduleLoads "$root" vfb "vfb_enable=1 videomemorysize=4000000")
        fbmode_depth="-depth 24"
    else
        fb_loads=$( (moduleLoads "$root" virtio_pci; moduleLoads "$root" virtio_gpu) )
        # A folder shared with the host, where qemu's screen dumps arrive.
        share_loads=$( (moduleLoads "$root" 9pnet_virtio; moduleLoads "$root" 9p)
                       echo "mkdir -p /share && mount -t 9p -o trans=virtio,version=9p2000.L board /share" )
    fi
    cat > "$root/board/vivid" <<EOF
#!/bin/sh
# The camera driver: load or unload vivid (its dependencies stay loaded).
case "\$1" in
    load) $(echo "$vivid_loads" | tail -n 1) ;;
    unload) rmmod vivid ;;
esac
EOF
    cat > "$root/board/fbmode" <<EOF
#!/bin/sh
# Sets the console's framebuffer to W x H, as a user would with fbset.
exec /usr/sbin/fbset -xres "\$1" -yres "\$2" -vxres "\$1" -vyres "\$2" $fbmode_depth
EOF
    cat > "$root/init" <<EOF
#!/bin/busybox sh
# The virtual board's init: the drivers, the console at 854x480 without the
# kernel's text on it, then the test agent; powers off when it is done.
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
echo "board: NOTE kernel \$(uname -r) $arch, \$(nproc) CPUs, framebuffer $kind, $libraries libraries"
$fb_loads
$(echo "$vivid_loads" | sed '$d')
/board/vivid load
$(moduleLoads "$root" uinput)
$(moduleLoads "$root" joydev)
$share_loads
for i in \$(seq 300); do [ -e /dev/fb0 ] && break; sleep 0.1; done
[ -e /dev/fb0 ] || echo "board: FAIL framebuffer: no /dev/fb0"
[ "$kind" = vfb ] && /board/fbmode 854 480
# The kernel's console would draw on the same framebuffer.
for vt in /sys/class/vtconsole/vtcon*; do
    grep -q "frame buffer" \$vt/name && echo 0 > \$vt/bind
done
/board/camtrack_board_agent /usr/bin/camtrack $kind
echo "board: agent ended with status \$?"
poweroff -f
EOF
    chmod +x "$root/init" "$root/board/vivid" "$root/board/fbmode"
    (cd "$root" && find . | cpio -o -H newc --quiet) > "$work/board-$kind.cpio"
}

qemu_pid=""
drain_pid=""
stopGuest() {
    local pid
    for pid in "$qemu_pid" "$drain_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    qemu_pid=""
    drain_pid=""
}

# qemu's own picture of the display (what a monitor would show) as SHARE/NAME.ppm,
# renamed into place once whole so the agent never reads half a file.
screenDump() {
    local monitor=$1 share=$2 name=$3 size=-1 previous=-2
    [[ "$name" =~ ^[a-z0-9-]+$ ]] || return 0
    printf 'screendump %s\n' "$share/$name.part" > "$monitor.in"
    for ((i = 0; i < 100 && size != previous; ++i)); do
        sleep 0.2
        previous=$size
        size=$(stat -c %s "$share/$name.part" 2>/dev/null || echo -1)
        [ "$size" -gt 0 ] || previous=-2
    done
    mv "$share/$name.part" "$share/$name.ppm" 2>/dev/null || true
}
trap stopGuest EXIT
trap 'echo "board-test.sh: interrupted" >&2; exit 130' INT TERM

# Starts the guest for KIND with boot_args, its serial console appended to LOG.
launchGuest() {
    local kind=$1 log=$2
    shift 2
    "${qemu[@]}" -smp 2 -m 2048 -accel tcg,thread=multi -nodefaults -no-reboot \
        -display none -chardev "file,id=serial,path=$log,append=on" -serial chardev:serial "$@" \
        "${boot_args[@]}" </dev/null >>"$work/qemu-$kind.out" 2>&1 &
    qemu_pid=$!
}

# Boots the image for KIND and follows the agent's lines; fails on a failure, a crash or the time limit.
# A guest that reboots ("board: REBOOT" on its console) ends qemu (-no-reboot) and is
# started again on the same disk, so a reboot is seen as one.
bootBoard() {
    local kind=$1 log=$work/console-$1.log display=(-monitor none)
    local monitor=$work/monitor-$kind share=$work/share-$kind
    if [ "$kind" = drm ] && ! $installed; then
        rm -rf "$share" "$monitor".*
        mkdir -p "$share"
        mkfifo "$monitor.in" "$monitor.out"
        display=(-device virtio-gpu-pci,xres=854,yres=480 -monitor "pipe:$monitor"
                 -virtfs "local,path=$share,mount_tag=board,security_model=none")
        cat "$monitor.out" > "$monitor.log" &
        drain_pid=$!
    fi
    : > "$log"
    : > "$work/qemu-$kind.out"
    local started=$SECONDS boots=1
    launchGuest "$kind" "$log" "${display[@]}"
    local shown=0 lines
    while :; do
        lines=$(tr -d '\r' < "$log" | grep -a '^board: ' || true)
        local count
        count=$(printf '%s' "$lines" | grep -c '' || true)
        if [ "$count" -gt "$shown" ]; then
            local line
            while IFS= read -r line; do
                case "$line" in
                    "board: SCREENDUMP "*) screenDump "$monitor" "$share" "${line#board: SCREENDUMP }" ;;
                    *) echo "  [$arch $kind] ${line#board: }" ;;
                esac
            done < <(printf '%s\n' "$lines" | tail -n +$((shown + 1)))
            shown=$count
        fi
        if ! kill -0 "$qemu_pid" 2>/dev/null; then
            wait "$qemu_pid" 2>/dev/null || true
            if [ "$(printf '%s\n' "$lines" | grep -c '^board: REBOOT' || true)" -ge "$boots" ]; then
                echo "  [$arch $kind] FIGURE boot $boots, host seconds: $((SECONDS - started))"
                boots=$((boots + 1))
                launchGuest "$kind" "$log" "${display[@]}"
                continue
            fi
            break
        fi
        if [ $((SECONDS - started)) -gt $boot_timeout ]; then
            echo "  [$arch $kind] FAIL time limit: the guest ran over ${boot_timeout} s"
            stopGuest
            echo "board: FAIL time limit" >> "$log"
            break
        fi
        sleep 0.2
    done
    wait "$qemu_pid" 2>/dev/null || true
    qemu_pid=""
    stopGuest
    echo "  [$arch $kind] FIGURE whole boot, host seconds: $((SECONDS - started))"
    lines=$(tr -d '\r' < "$log" | grep -a '^board: ' || true)
    local passed failed
    passed=$(printf '%s\n' "$lines" | grep -c '^board: PASS' || true)
    failed=$(printf '%s\n' "$lines" | grep -c '^board: FAIL' || true)
    if ! printf '%s\n' "$lines" | grep -q '^board: DONE'; then
        echo "  [$arch $kind] FAIL the agent did not finish (console: $log)"
        failed=$((failed + 1))
    fi
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
}

# One function, read whole before it runs, and the exit on the same line:
# editing this file during a run cannot derail it.
main() {
    installHostPackages
    if $installed; then installedMain; return; fi
    buildPrograms
    fetchGuestPackages
    if [[ " ${kinds[*]} " == *" vfb "* ]]; then buildVfbModule; fi
    total_passed=0
    total_failed=0
    for kind in "${kinds[@]}"; do
        buildImage "$kind"
        boot_args=(-kernel "$kernel_tree/boot/vmlinuz-$kernel_version" -initrd "$work/board-$kind.cpio"
                   -append "console=$console quiet loglevel=1 panic=-1 rdinit=/init")
        echo "board $arch ($kind): kernel $kernel_version, image $(du -m "$work/board-$kind.cpio" | cut -f1) MB"
        bootBoard "$kind"
    done
    echo "board-$arch: $total_passed passed, $total_failed failed"
    [ "$total_failed" -eq 0 ]
}
main; exit
