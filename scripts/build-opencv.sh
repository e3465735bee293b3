#!/bin/bash
# Builds camtrack's minimal static OpenCV from Debian's own opencv source package, cached per version, options and architecture.
#   build-opencv.sh ARCH      ARCH: amd64 (this machine), armhf or arm64
# Prints the directory holding the build's OpenCVConfig.cmake, for
# -DOpenCV_DIR; everything else goes to standard error.
#
# The source comes with `apt-get source` through a private apt state that
# holds only deb-src lines for Debian 12's suites, on every release (Debian's
# patches are applied on unpacking); nothing is downloaded by OpenCV's own
# build. Only core, imgproc, imgcodecs (JPEG and PNG, against Debian's shared
# libjpeg, libpng and zlib), videoio (V4L2 only) and features2d (the
# benchmarks' peer detector; the program never links it) are built, with
# Debian's hardening flags and CPU settings. The result lives in
# ${XDG_CACHE_HOME:-~/.cache}/camtrack/opencv/, so a fresh clone on the same
# machine finds it; a new machine builds it once (a few minutes per
# architecture). CAMTRACK_OPENCV_JOBS sets the build's parallel jobs (nproc).
# armhf is built with NEON in the baseline, which camtrack's ARM build needs
# (src/neon_check.cpp); CAMTRACK_OPENCV_NEON=0 builds Debian's baseline
# instead, only to measure against (a separate cache entry).
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
source "$scripts/lib/private-apt.sh"
source "$scripts/lib/opencv-source.sh"
source "$scripts/lib/progress.sh"
source "$scripts/lib/source-build.sh"

# For the estimates the build prints: its configuring, and its compiling in
# processor-seconds, which as many jobs as cores share out. On amd64 with 2
# jobs the whole build takes about 3 minutes on 2 idle cores, and this
# script's figures say 23 s and 4 min 14 s on 2 cores of a busy machine.
kOpenCvConfigureSeconds=20
kOpenCvCompileJobSeconds=300

# Debian's patched source tree of VERSION in CACHE, downloaded and unpacked once.
# apt stays quiet (-qq): its notice that Debian's packaging lives in git
# ("Please use: git clone ...") is no step of camtrack's build, and what
# the download has come to is shown instead of apt's own meter.
opencvSource() {
    local cache=$1 version=$2 dir=$1/source/$2 bytes
    if [ ! -d "$dir/tree" ]; then
        rm -rf "$dir.tmp" "$dir.log"
        mkdir -p "$dir.tmp"
        bytes=$(privateApt source --print-uris -qq "opencv=$version" | awk '{ sum += $3 } END { print sum + 0 }')
        # Each step returns on failure: a command substitution (the caller's)
        # runs without errexit.
        (cd "$dir.tmp" && downloadStep "build-opencv.sh: downloading Debian's opencv $version source, $(megabytes "$bytes") MB, once per version" \
            "$dir.log" "$dir.tmp" "$bytes" privateApt source -qq --download-only "opencv=$version") || return
        # As apt-get source unpacks it: apt has checked the files against
        # the signed lists already.
        quietStep "build-opencv.sh: unpacking it and applying Debian's patches (about $(roughly 10))" \
            "$dir.log" dpkg-source --no-check -x "$dir.tmp"/opencv_*.dsc "$dir.tmp/tree" || return
        rm -f "$dir.tmp"/*.tar.* "$dir.tmp"/*.dsc "$dir.log"
        mv "$dir.tmp" "$dir"
    fi
    echo "$dir/tree"
}

# The CPU settings of Debian's own packages (debian/rules): amd64 no more
# than SSE2 in the baseline, armhf VFPv3 and NEON only at run time, arm64
# the defaults; faster code paths are chosen at run time as there. But
# OpenCV 4.6 dispatches neither cvtColor nor threshold to NEON at run time,
# so armhf takes NEON in its baseline (its frame step's instructions with
# and without: bench/results/instruction-counts.md).

# armhf with NEON in its baseline: camtrack's own build (CAMTRACK_OPENCV_NEON=0:
# Debian's baseline, only to measure against).
opencvNeonBaseline() {
    [ "${CAMTRACK_OPENCV_NEON:-1}" = 1 ] && [ "$arch" = armhf ]
}

opencvCpuOptions() {
    if opencvNeonBaseline; then
        printf '%s\n' -DCPU_BASELINE=NEON -DCPU_DISPATCH= -DENABLE_NEON=ON
        return
    fi
    case "$arch" in
        amd64) printf '%s\n' -DCPU_BASELINE=SSE2 -DCPU_BASELINE_DISABLE=SSE3 ;;
        armhf) printf '%s\n' -DCPU_BASELINE_DISABLE=VFPV3,NEON -DCPU_DISPATCH=VFPV3,NEON ;;
        arm64) ;;
        *) say "no CPU settings known for $arch"; return 2 ;;
    esac
}

# The build type and Debian's flags, with NEON's for its baseline.
opencvFlagOptions() {
    local cppflags cflags cxxflags ldflags
    cppflags=$(debianFlags CPPFLAGS)
    cflags="$(debianFlags CFLAGS) $cppflags"
    cxxflags="$(debianFlags CXXFLAGS) $cppflags"
    ldflags=$(debianFlags LDFLAGS)
    if opencvNeonBaseline; then
        cflags+=" -mfpu=neon"
        cxxflags+=" -mfpu=neon"
    fi
    printf '%s\n' \
        -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_C_FLAGS_RELEASE=$cflags" \
        "-DCMAKE_CXX_FLAGS_RELEASE=$cxxflags" \
        "-DCMAKE_EXE_LINKER_FLAGS_RELEASE=$ldflags"
}

# What is built, and with what: one option a line.
opencvModuleOptions() {
    local options=(
        -DCMAKE_INSTALL_LIBDIR=lib
        -DCMAKE_SKIP_RPATH=ON
        -DBUILD_SHARED_LIBS=OFF
        -DBUILD_LIST=core,imgproc,imgcodecs,videoio,features2d
        -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF
        -DBUILD_DOCS=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python2=OFF -DBUILD_opencv_python3=OFF
        -DBUILD_INFO_SKIP_TIMESTAMP=ON
        -DENABLE_PRECOMPILED_HEADERS=OFF
        -DOPENCV_GENERATE_PKGCONFIG=OFF
        # No Python is used, and the build information would name whichever
        # interpreter the machine has: builds elsewhere would differ.
        -DOPENCV_PYTHON_SKIP_DETECTION=ON
        # Nothing fetched at build time; Debian's source has no 3rdparty folder.
        -DOPENCV_DOWNLOAD_TRIES_LIST=
        -DBUILD_ZLIB=OFF -DBUILD_JPEG=OFF -DBUILD_PNG=OFF -DBUILD_TIFF=OFF -DBUILD_WEBP=OFF
        -DBUILD_OPENJPEG=OFF -DBUILD_JASPER=OFF -DBUILD_OPENEXR=OFF -DBUILD_TBB=OFF
        -DBUILD_IPP_IW=OFF -DBUILD_ITT=OFF -DWITH_IPP=OFF -DWITH_ITT=OFF
        # Images: JPEG (V4L2 offers Motion-JPEG cameras only with it), PNG and
        # the dependency-free PPM; no other codec.
        -DWITH_JPEG=ON -DWITH_PNG=ON -DWITH_IMGCODEC_PXM=ON
        -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF
        -DWITH_IMGCODEC_HDR=OFF -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PFM=OFF
        -DWITH_GDAL=OFF -DWITH_GDCM=OFF
        # Video: V4L2 built in, no plugin loader, no other backend.
        -DWITH_V4L=ON -DVIDEOIO_ENABLE_PLUGINS=OFF
        -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF -DWITH_1394=OFF -DWITH_GPHOTO2=OFF -DWITH_XINE=OFF
        -DWITH_PVAPI=OFF -DWITH_ARAVIS=OFF -DWITH_XIMEA=OFF -DWITH_UEYE=OFF -DWITH_OPENNI=OFF
        -DWITH_OPENNI2=OFF -DWITH_LIBREALSENSE=OFF -DWITH_MFX=OFF -DWITH_VA=OFF -DWITH_VA_INTEL=OFF
        -DWITH_OBSENSOR=OFF
        # No GUI, GPU or accelerator libraries.
        -DWITH_GTK=OFF -DWITH_QT=OFF -DWITH_OPENGL=OFF -DWITH_VTK=OFF -DWITH_OPENCL=OFF
        -DWITH_CUDA=OFF -DWITH_VULKAN=OFF -DWITH_OPENVX=OFF -DWITH_HALIDE=OFF -DWITH_OPENVINO=OFF
        -DWITH_CAROTENE=OFF -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF -DWITH_PROTOBUF=OFF
        -DWITH_ADE=OFF -DWITH_QUIRC=OFF -DWITH_ONNX=OFF -DWITH_TENGINE=OFF -DWITH_TIMVX=OFF
        # One thread: camtrack runs the library on its own thread only.
        -DWITH_TBB=OFF -DWITH_OPENMP=OFF -DWITH_PTHREADS_PF=OFF -DWITH_HPX=OFF
    )
    printf '%s\n' "${options[@]}"
}

# The installed configuration names libjpeg, libpng and zlib by the paths
# they were found at, in this machine's (or the cache's sysroot's) tree; by
# name, a project links those of its own system or sysroot instead.
linkSystemLibrariesByName() {
    sed -i -E 's#[^;"]*/lib(jpeg|png|z)\.so#\1#g' "$1/OpenCVModules.cmake"
}

# The build information compiled into the library (cv::getBuildInformation)
# names the build's directories, a cross build's sysroot (its libraries'
# paths) and the kernel; as in Debian's build, they are taken out, so that
# builds in other caches give the same bytes.
stripBuildPaths() {
    sed -i -e "s,$source_dir,<<PKGBUILDDIR>>,g" -e "s,$prefix,<<PREFIX>>,g" \
        -e "s,$cache/sysroot-$arch/sysroot,<<SYSROOT>>,g" -e "s,$(uname -sr),,g" \
        "$1/modules/core/version_string.inc"
}

# Builds OpenCV in source_dir for arch into PREFIX, from its configuring to its
# installed configuration, with JOBS jobs; the log is BUILD_DIR.log.
#   opencvBuild PREFIX BUILD_DIR JOBS CORES OPTION...
opencvBuild() {
    local prefix=$1 build_dir=$2 jobs=$3 cores=$4
    shift 4
    rm -rf "$build_dir" "$prefix"
    : > "$build_dir.log"
    say "its log: $build_dir.log"
    quietStep "build-opencv.sh: configuring (about $(roughly $kOpenCvConfigureSeconds))" "$build_dir.log" \
        cmake -S "$source_dir" -B "$build_dir" -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
    stripBuildPaths "$build_dir"
    condensedBuild "build-opencv.sh: compiling (about $(roughly $((kOpenCvCompileJobSeconds / cores))))" "$build_dir.log" \
        cmake --build "$build_dir" -j "$jobs"
    quietStep "build-opencv.sh: installing into the cache" "$build_dir.log" cmake --install "$build_dir"
    linkSystemLibrariesByName "$prefix/lib/cmake/opencv4"
}

main() {
    sourceBuildArguments "$@"
    local cache=$opencv_cache
    local jobs=${CAMTRACK_OPENCV_JOBS:-$(nproc)}
    mkdir -p "$cache"

    local version
    exec 9> "$cache/lock"
    flock 9
    opencvSourceApt
    version=$(offeredSourceVersion opencv)
    if [ -z "$version" ]; then
        say "Debian 12's opencv source package is not offered by the host's mirror"
        exit 1
    fi
    source_dir=$(opencvSource "$cache" "$version")
    flock -u 9

    local options=() toolchain=() compiler=g++
    mapfile -t options < <(opencvFlagOptions; opencvModuleOptions; opencvCpuOptions)
    if [ "$arch" != "$host_arch" ]; then
        toolchain=("$(realpath "$scripts/../cmake/toolchains/$arch.cmake")"
                   "$(realpath "$scripts/../cmake/toolchains/debian-cross.cmake")")
        compiler=$triplet-g++
    fi

    # The cache key: what decides the build's result. The compiler's version
    # line also tells the Debian releases apart (each builds its own gcc), as it
    # must: a build by Debian 13's gcc needs its newer C and C++ libraries.
    local key prefix config_dir
    key=$(sourceBuildKey < <({
        printf '%s\n' "$version" "$arch" "${options[@]}"
        "$compiler" --version | head -n 1
        if [ ${#toolchain[@]} -gt 0 ]; then
            sed '/^[[:space:]]*#/d' "${toolchain[@]}"
        fi
        declare -f linkSystemLibrariesByName stripBuildPaths
    }))
    prefix=$(sourceBuildPrefix "$cache" "$version" "$key")
    config_dir=$prefix/lib/cmake/opencv4
    sourceBuildLockExitingIfDone "$cache" "$prefix" "$config_dir"

    local cores=$(( jobs < $(nproc) ? jobs : $(nproc) )) started
    say "building OpenCV $version for $arch with $jobs jobs, once per version and options:" \
        "about $(roughly $((kOpenCvConfigureSeconds + kOpenCvCompileJobSeconds / cores)))"
    started=$(date +%s)
    if [ "$arch" != "$host_arch" ]; then
        # Its own small sysroot: the libraries OpenCV builds against. The
        # toolchain's path (a work tree's) is no part of the key, its text is.
        bash "$scripts/cross-sysroot.sh" "$arch" "$cache/sysroot-$arch" \
            libc6-dev libjpeg-dev libpng-dev zlib1g-dev >&2
        options+=("-DCMAKE_TOOLCHAIN_FILE=${toolchain[0]}" "-DCMAKE_SYSROOT=$cache/sysroot-$arch/sysroot")
    fi
    # Inside the source tree, as in Debian's build, so that the prefix map covers it.
    local build_dir=$source_dir/obj-$arch-$key
    opencvBuild "$prefix" "$build_dir" "$jobs" "$cores" "${options[@]}"
    sourceBuildDone OpenCV "$version" "$started" "$prefix" "$build_dir" "$config_dir"
}

main "$@"
