#!/bin/bash
# Builds camtrack's private SDL 1.2 from Debian 12's own libsdl1.2 source package, cached per version, options and architecture.
#   build-sdl.sh ARCH      ARCH: amd64 (this machine), armhf or arm64
# Prints the directory holding the build's SDLConfig.cmake, for -DSDL_DIR;
# everything else goes to standard error.
#
# The source is Debian 12's (bookworm's) libsdl1.2, the classic SDL 1.2: later
# releases ship sdl12-compat over SDL 2 in its place, which has no framebuffer
# console driver. It comes with `apt-get source` through a private apt state
# that holds only deb-src lines for bookworm (release, updates, security) on
# the host's mirror; Debian's patches are applied on unpacking. Built in: the
# framebuffer console video driver, the Linux joystick (joydev and event
# devices), POSIX threads and timers. The X11 video driver is built too, but
# loads libX11 and libXext with dlopen only when SDL_VIDEODRIVER=x11 chooses
# it (the tests show camtrack on Xvfb), so nothing links X; and the dummy
# driver, which needs neither device nor library (tests without a screen).
# No audio, CD-ROM, OpenGL or other video driver.
#
# It is a shared library, which the package installs in /usr/lib/camtrack/
# for its programs alone (they find it through their RUNPATH), so the package
# depends on no SDL package of the system's. Shared rather than linked in:
# the tests' stand-ins take over SDL calls of the program (SDL_Flip,
# SDL_Quit, ...) by preloading, which reaches only calls into a shared
# library; so the tests run the very program and library that ship.
#
# The result lives in ${XDG_CACHE_HOME:-~/.cache}/camtrack/sdl/;
# CAMTRACK_SDL_JOBS sets the build's parallel jobs (nproc).
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
source "$scripts/lib/private-apt.sh"
source "$scripts/lib/progress.sh"
source "$scripts/lib/source-build.sh"

# Debian's patched source tree of VERSION in CACHE, unpacked once, with current
# config.sub and config.guess (SDL's own, of 2009, know no aarch64), as
# Debian's build takes them from autotools-dev.
sdlSource() {
    local cache=$1 version=$2 dir=$1/source/$2
    if [ ! -d "$dir/tree" ]; then
        rm -rf "$dir.tmp"
        mkdir -p "$dir.tmp"
        # apt quiet (-qq): its notice that Debian's packaging lives in git
        # ("Please use: git clone ...") is no step of camtrack's build. Each
        # step returns on failure: the caller's command substitution runs
        # without errexit.
        (cd "$dir.tmp" && quietStep "build-sdl.sh: downloading and unpacking Debian's libsdl1.2 $version source" \
            "$dir.log" privateApt source -qq "libsdl1.2=$version") || return
        rm -f "$dir.log"
        mv "$dir.tmp"/libsdl1.2-*/ "$dir.tmp/tree"
        cp /usr/share/misc/config.sub /usr/share/misc/config.guess "$dir.tmp/tree/build-scripts/"
        rm -f "$dir.tmp"/*.tar.* "$dir.tmp"/*.dsc
        mv "$dir.tmp" "$dir"
    fi
    constXData32 "$dir/tree"
    echo "$dir/tree"
}

# The X11 driver, loading Xlib at run time, declares each function it calls
# again; Xlib 1.5 made _XData32's data const, which SDL 1.2.15 predates
# (Debian links X and never compiles these declarations). Idempotent.
constXData32() {
    sed -i 's/_XData32,(Display \*dpy,register long \*data,/_XData32,(Display *dpy,register _Xconst long *data,/' \
        "$1/src/video/x11/SDL_x11sym.h"
}

# camtrack's own changes to SDL, applied in name order: blits from camtrack's
# 24-bit picture to the common framebuffer layouts without the generic
# per-pixel conversion (sdl-patches/rgb888-fast-blits.patch), 16 pixels a
# NEON step on ARM (sdl-patches/rgb888-neon-rows.patch); plain copies 64
# bytes a NEON step on ARM (sdl-patches/neon-copy-rows.patch). Each patch's
# text is in the cache key.
patches=("$scripts"/sdl-patches/*.patch)
patches_key=$(cat "${patches[@]}" | sha256sum | cut -c1-16)

# A copy of Debian's tree with those patches applied, one per set of patches
# and made once: the unpacked tree stays Debian's, so builds of another set
# (or none) never compile these. Other builds' directories are not copied.
patchedSource() {
    local tree=$1 dir=$1-patched-$patches_key patch
    if [ ! -d "$dir" ]; then
        rm -rf "$dir.tmp"
        mkdir -p "$dir.tmp"
        (cd "$tree" && tar --exclude='./obj-*' -cf - .) | (cd "$dir.tmp" && tar -xf -) || return
        for patch in "${patches[@]}"; do
            patch -d "$dir.tmp" -p1 --forward --quiet < "$patch" >&2 || return
        done
        mv "$dir.tmp" "$dir"
    fi
    echo "$dir"
}

# What SDL is built with: configure's options, one a line.
sdlOptions() {
    local options=(
        --enable-shared --disable-static --disable-rpath
        # Subsystems: video, events, joystick, threads, timers; no sound, no CD-ROM.
        --disable-audio --disable-cdrom
        # dlopen, for the X11 driver's libraries only.
        --enable-loadso --enable-sdl-dlopen
        # Video: the framebuffer console; X11 loaded at run time, without its extensions;
        # the dummy driver (no device, no library: the tests that need no screen).
        --enable-video-fbcon
        --enable-video-x11 --enable-x11-shared
        --disable-dga --disable-video-dga --disable-video-x11-dgamouse --disable-video-x11-vm
        --disable-video-x11-xv --disable-video-x11-xinerama --disable-video-x11-xme
        --disable-video-x11-xrandr
        --disable-video-opengl --disable-osmesa-shared
        --disable-video-nanox --disable-video-photon --disable-video-carbon --disable-video-cocoa
        --disable-video-directfb --disable-video-ps2gs --disable-video-ps3 --disable-video-ggi
        --disable-video-svga --disable-video-vgl --disable-video-wscons --disable-video-aalib
        --disable-video-caca --disable-video-qtopia --disable-video-picogui --disable-video-xbios
        --disable-video-gem
        # Input: Linux event devices (the joystick's second way in), no touch screen.
        --enable-input-events --disable-input-tslib
        --disable-pth --enable-pthreads --enable-pthread-sem
        --disable-nasm --disable-altivec
    )
    printf '%s\n' "${options[@]}"
}

# The configuration CMake reads: the library, its headers, and the files a
# package installs (the library and its soname link), as SDL_RUNTIME_FILES.
writeConfig() {
    local dir=$1/lib/cmake/SDL
    mkdir -p "$dir"
    cat > "$dir/SDLConfig.cmake" <<'CONF'
# camtrack's static SDL 1.2 (scripts/build-sdl.sh): the imported target SDL::SDL.
get_filename_component(_sdl_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
file(GLOB _sdl_library "${_sdl_prefix}/lib/libSDL-1.2.so.0.*")
if(NOT TARGET SDL::SDL)
  add_library(SDL::SDL SHARED IMPORTED)
  set_target_properties(SDL::SDL PROPERTIES
    IMPORTED_LOCATION "${_sdl_library}"
    IMPORTED_SONAME libSDL-1.2.so.0
    INTERFACE_INCLUDE_DIRECTORIES "${_sdl_prefix}/include/SDL")
endif()
set(SDL_RUNTIME_FILES "${_sdl_library}" "${_sdl_prefix}/lib/libSDL-1.2.so.0")
set(SDL_FOUND TRUE)
CONF
    printf 'set(PACKAGE_VERSION "%s")\n' "${version%%+*}" > "$dir/SDLConfigVersion.cmake"
    cat >> "$dir/SDLConfigVersion.cmake" <<'CONF'
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION OR NOT PACKAGE_FIND_VERSION_MAJOR EQUAL 1)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
CONF
}

# Refuses a build in which configure quietly took something else: X linked
# in instead of loaded, or a driver beyond those asked for.
checkDrivers() {
    local config=$1/include/SDL_config.h
    local drivers
    drivers=$(sed -n 's/^#define \(SDL_\(VIDEO\|AUDIO\|JOYSTICK\|CDROM\|INPUT\)_[A-Z0-9_]*\) .*/\1/p' "$config" \
        | sort | paste -sd' ' -)
    local wanted="SDL_AUDIO_DISABLED SDL_CDROM_DISABLED SDL_INPUT_LINUXEV SDL_JOYSTICK_LINUX"
    wanted+=" SDL_VIDEO_DISABLE_SCREENSAVER SDL_VIDEO_DRIVER_DUMMY SDL_VIDEO_DRIVER_FBCON SDL_VIDEO_DRIVER_X11"
    wanted+=" SDL_VIDEO_DRIVER_X11_DYNAMIC SDL_VIDEO_DRIVER_X11_DYNAMIC_XEXT"
    if [ "$drivers" != "$wanted" ]; then
        say "the configured drivers are: $drivers"
        say "expected: $wanted"
        return 1
    fi
}

# The library needs nothing but the C library: X is loaded, not linked.
checkNeeded() {
    local needed
    needed=$("${tools}readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | paste -sd' ' -)
    say "libSDL needs $needed"
    case " $needed " in
        *" libX"*|*" libasound"*|*" libpulse"*) return 1 ;;
    esac
}

# SDL's configure in BUILD_DIR with CC and Debian's flags, for PREFIX.
#   configureSdl BUILD_DIR CC PREFIX CONFIGURE_OPTION...
configureSdl() {
    local build_dir=$1 cc=$2 prefix=$3
    shift 3
    cd "$build_dir" && CC=$cc CFLAGS="$(debianFlags CFLAGS)" CPPFLAGS="$(debianFlags CPPFLAGS)" \
        LDFLAGS="$(debianFlags LDFLAGS)" ../configure --prefix="$prefix" "$@"
}

# Builds SDL in source_dir for arch into PREFIX, checked, with its configuration
# for CMake; TOOLS is the binutils' prefix (a cross build's triplet-), the log
# BUILD_DIR.log.
#   sdlBuild PREFIX BUILD_DIR JOBS CC TOOLS CONFIGURE_OPTION...
sdlBuild() {
    local prefix=$1 build_dir=$2 jobs=$3 cc=$4 tools=$5
    shift 5
    rm -rf "$build_dir" "$prefix"
    mkdir -p "$build_dir"
    : > "$build_dir.log"
    (quietStep "build-sdl.sh: configuring" "$build_dir.log" configureSdl "$build_dir" "$cc" "$prefix" "$@") || exit 1
    checkDrivers "$build_dir" || exit 1
    quietStep "build-sdl.sh: compiling" "$build_dir.log" make -C "$build_dir" -j "$jobs" || exit 1
    make -C "$build_dir" install-hdrs install-lib >> "$build_dir.log" 2>&1 \
        || { tail -n 40 "$build_dir.log" >&2; exit 1; }
    rm -f "$prefix"/lib/*.la "$prefix"/lib/libSDLmain.a "$prefix"/lib/libSDL.so  # SDLmain has nothing to do on Linux
    "${tools}strip" --strip-unneeded "$prefix"/lib/libSDL-1.2.so.0.*
    checkNeeded "$prefix"/lib/libSDL-1.2.so.0.* || exit 1
    writeConfig "$prefix"
}

main() {
    sourceBuildArguments "$@"
    local cache=${XDG_CACHE_HOME:-$HOME/.cache}/camtrack/sdl
    local jobs=${CAMTRACK_SDL_JOBS:-$(nproc)}
    mkdir -p "$cache"

    local version
    exec 9> "$cache/lock"
    flock 9
    # Its sources are Debian 12's on every release: the last with the classic SDL 1.2.
    privateSourceAptSetUp "$cache/apt"
    version=$(offeredSourceVersion libsdl1.2)
    case "$version" in
        1.2.15*) ;;
        "") say "bookworm's libsdl1.2 source package is not offered by the host's mirror"; exit 1 ;;
        *) say "libsdl1.2 $version is not the classic SDL 1.2.15"; exit 1 ;;
    esac
    source_dir=$(sdlSource "$cache" "$version")
    source_dir=$(patchedSource "$source_dir")
    flock -u 9

    local options=() compiler=gcc sysroot_packages=(libc6-dev libx11-dev libxext-dev)
    mapfile -t options < <(sdlOptions)
    if [ "$arch" != "$host_arch" ]; then
        compiler=$triplet-gcc
    fi

    # The cache key: what decides the build's result.
    local key prefix config_dir
    key=$(sourceBuildKey < <({
        printf '%s\n' "$version" "$arch" "${options[@]}" "${sysroot_packages[@]}"
        "$compiler" --version | head -n 1
        cat "$source_dir/build-scripts/config.sub" "$source_dir/build-scripts/config.guess"
        cat "${patches[@]}"
        declare -f constXData32 patchedSource debianFlags writeConfig checkDrivers checkNeeded
        echo strip
    }))
    prefix=$(sourceBuildPrefix "$cache" "$version" "$key")
    config_dir=$prefix/lib/cmake/SDL
    sourceBuildLockExitingIfDone "$cache" "$prefix" "$config_dir"

    say "building SDL $version for $arch with $jobs jobs (once per version and options): about 30 s"
    local started cc=$compiler tools="" host=() x_paths=() sysroot
    started=$(date +%s)
    if [ "$arch" != "$host_arch" ]; then
        # Headers of the C library and of X11 (the driver's, loaded at run time);
        # configure finds libX11's and libXext's sonames there.
        bash "$scripts/cross-sysroot.sh" "$arch" "$cache/sysroot-$arch" "${sysroot_packages[@]}" >&2
        sysroot=$cache/sysroot-$arch/sysroot
        cc="$compiler --sysroot=$sysroot"
        tools=$triplet-
        host=(--host="$triplet" --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)")
        x_paths=(--x-includes="$sysroot/usr/include" --x-libraries="$sysroot/usr/lib/$triplet")
    fi
    # Inside the source tree, as in Debian's build, so that the prefix map covers it.
    local build_dir=$source_dir/obj-$arch-$key
    sdlBuild "$prefix" "$build_dir" "$jobs" "$cc" "$tools" "${host[@]}" "${x_paths[@]}" "${options[@]}"
    sourceBuildDone SDL "$version" "$started" "$prefix" "$build_dir" "$config_dir"
}

main "$@"
