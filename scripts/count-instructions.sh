#!/bin/bash
# Counts the ARM instructions of one frame step per scene, and of one presentation, under user-mode emulation.
#   count-instructions.sh ARCH [FRAMES]     ARCH: armhf or arm64; FRAMES per scene (20)
# On armhf it counts the shipped build, whose OpenCV has NEON in its baseline
# (scripts/build-opencv.sh); CAMTRACK_OPENCV_NEON=0 counts Debian's baseline
# instead, in build-count-armhf-baseline/, for comparison, and runs the
# tracker's corpus and equivalence tests on that build too.
#
# The counter is a qemu TCG plugin (bench/instruction_count/) built against
# the plugin header of Debian's qemu source, the version of the installed
# qemu-user: plugins need the dynamically linked qemu-user, not
# qemu-user-static. bench/frame_step_count is cross-built in
# build-count-ARCH/ on its own sysroot (build-count-ARCH/debian/) and run
# under the plugin; each count is exact, and the same on every run of the
# same build. Prints a table; the plugin's own lines are kept in
# build-count-ARCH/counts.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/configure.sh
source scripts/lib/private-apt.sh
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: count-instructions.sh armhf|arm64 [FRAMES]" >&2
    exit 2
fi
arch=$1
frames=${2:-20}
neon=${CAMTRACK_OPENCV_NEON:-1}
# The emulated core is the boards' own (it decides, for one, which memcpy
# glibc picks); the counts hardly depend on it.
case "$arch" in
    arm64) qemu=(qemu-aarch64 -cpu cortex-a53) ;;
    armhf) qemu=(qemu-arm -cpu cortex-a7) ;;
    *) echo "count-instructions.sh: ARCH is armhf or arm64" >&2; exit 2 ;;
esac
build=build-count-$arch
if [ "$neon" = 0 ]; then
    [ "$arch" = armhf ] || { echo "count-instructions.sh: NEON is an armhf option" >&2; exit 2; }
    build=$build-baseline
fi
export CAMTRACK_OPENCV_NEON=$neon

# --count: the plugin loader is in the dynamically linked emulator only.
bash scripts/install-deps.sh --cross="$arch" --count

# The plugin header of the installed emulator's source version, kept once.
qemuPluginHeader() {
    local version cache dir
    version=$(dpkg-query -W -f='${source:Version}' qemu-user)
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/camtrack/qemu
    dir=$cache/${version#*:}
    if [ ! -f "$dir/qemu-plugin.h" ]; then
        mkdir -p "$cache"
        privateSourceAptSetUp "$cache/apt"
        privateApt update -q >&2
        rm -rf "$dir.tmp"
        mkdir -p "$dir.tmp"
        (cd "$dir.tmp" && privateApt source -q "qemu=$version" >&2)
        cp "$dir.tmp"/qemu-*/include/qemu/qemu-plugin.h "$dir.tmp"/qemu-*/COPYING "$dir.tmp/"
        rm -rf "$dir.tmp"/qemu-*/ "$dir.tmp"/*.tar.* "$dir.tmp"/*.dsc
        mv "$dir.tmp" "$dir"
    fi
    echo "$dir"
}

mkdir -p "$build"
plugin=$PWD/$build/libinstruction_count.so
gcc -O2 -Wall -Wextra -Werror -shared -fPIC -I"$(qemuPluginHeader)" \
    -o "$plugin" bench/instruction_count/instruction_count.c

# cross-sysroot.sh's own list, and Google Benchmark, without which the build
# leaves bench/ out.
bash scripts/cross-sysroot.sh "$arch" "$build/debian" libjpeg-dev libpng-dev zlib1g-dev \
    libstdc++6 libgtest-dev libx11-dev libxext6 libbenchmark-dev >/dev/null
sysroot=$PWD/$build/debian/sysroot
testing=OFF
[ "$neon" = 0 ] && testing=ON
configureBuild "$build" "$arch" "$sysroot" -DBUILD_TESTING="$testing" >/dev/null
targets=(--target frame_step_count)
if [ "$neon" = 0 ]; then
    targets+=(--target camtrack_tests)
fi
cmake --build "$build" -j 8 "${targets[@]}" >/dev/null

if [ "$neon" = 0 ]; then
    # The same tracking and pictures as the shipped build, to the bit.
    "${qemu[@]}" -L "$sysroot" "$build/tests/camtrack_tests" \
        --gtest_filter='TrackerCorpus.*:TrackerEquivalence.*:Tracker.*' --gtest_brief=1
fi

"${qemu[@]}" -L "$sysroot" -plugin "$plugin" -d plugin -D "$build/counts.log" \
    "$build/bench/frame_step_count" "$frames" > "$build/regions.txt"

if ! grep -q '^region [1-9]' "$build/counts.log"; then
    echo "count-instructions.sh: the plugin counted no region (see $build/counts.log)" >&2
    exit 1
fi
label=$arch
[ "$neon" = 0 ] && label="$arch, Debian's baseline (no NEON)"
echo "Instructions per frame on $label, ${qemu[2]} ($frames frames a region, after warm-up)"
# Names from the program, counts from the plugin, joined by region number.
awk '
    FNR == NR { if ($1 == "region") { id = $2; $1 = $2 = ""; sub(/^ +/, ""); name[id] = $0 }; next }
    $1 == "region" && $2 != 0 { count[$2] = $4 / $3; order[++n] = $2 }
    END {
        printf "  %-44s %14s %12s\n", "region", "instructions", "ms at 1 G/s"
        for (i = 1; i <= n; ++i) {
            id = order[i]
            printf "  %-44s %14.0f %12.2f\n", name[id], count[id], count[id] / 1e6
        }
    }' "$build/regions.txt" "$build/counts.log"
