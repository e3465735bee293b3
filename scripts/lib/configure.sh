# Sourced by the scripts that build camtrack (build, cross-test, sanitize, count-instructions, the board harness): the one CMake configure.
# shellcheck shell=bash
#   configureCommand DIR ARCH SYSROOT [-DOPTION=VALUE ...]
#       sets the array configure_command: CMake for the source tree in the
#       current directory, built in DIR, RelWithDebInfo, on camtrack's own
#       OpenCV and SDL for ARCH (scripts/build-opencv.sh and build-sdl.sh:
#       built when missing, cached); for an ARCH other than the machine's,
#       the toolchain file of cmake/toolchains/ and SYSROOT; then the options.
#   configureBuild DIR ARCH SYSROOT [-DOPTION=VALUE ...]
#       runs that command.
# Callers are in the source tree's top directory.

configureCommand() {
    local dir=$1 arch=$2 sysroot=$3
    shift 3
    local opencv_dir sdl_dir
    opencv_dir=$(bash scripts/build-opencv.sh "$arch")
    sdl_dir=$(bash scripts/build-sdl.sh "$arch")
    configure_command=(cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
                       -DOpenCV_DIR="$opencv_dir" -DSDL_DIR="$sdl_dir")
    if [ "$arch" != "$(dpkg --print-architecture)" ]; then
        configure_command+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$arch.cmake"
                            -DCMAKE_SYSROOT="$sysroot")
    fi
    configure_command+=("$@")
}

configureBuild() {
    configureCommand "$@"
    "${configure_command[@]}"
}
