#!/bin/bash
# Configures build/ on the minimal OpenCV and SDL and builds the given targets (all of them when none is named).
#   build.sh [-DOPTION=VALUE ...] [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."
options=()
targets=()
for arg in "$@"; do
    case "$arg" in
        -D*) options+=("$arg") ;;
        *) targets+=(--target "$arg") ;;
    esac
done
opencv_dir=$(bash scripts/build-opencv.sh "$(dpkg --print-architecture)")
sdl_dir=$(bash scripts/build-sdl.sh "$(dpkg --print-architecture)")
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOpenCV_DIR="$opencv_dir" -DSDL_DIR="$sdl_dir" \
    "${options[@]}"
cmake --build build -j "$(nproc)" "${targets[@]}"
