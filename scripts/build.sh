#!/bin/bash
# Configures build/ on the minimal OpenCV and SDL and builds the given targets (all of them when none is named).
#   build.sh [--progress] [-DOPTION=VALUE ...] [TARGET ...]
# --progress shows each step and the build's percentage instead of CMake's
# and the compiler's lines, which go to build/build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/configure.sh
source scripts/lib/progress.sh
options=()
targets=()
names=()
progress=false
for arg in "$@"; do
    case "$arg" in
        --progress) progress=true ;;
        -D*) options+=("$arg") ;;
        *) targets+=(--target "$arg"); names+=("$arg") ;;
    esac
done
configureCommand build "$(dpkg --print-architecture)" "" "${options[@]}"
configure=("${configure_command[@]}")
compile=(cmake --build build -j "$(nproc)" "${targets[@]}")
if ! $progress; then
    "${configure[@]}"
    "${compile[@]}"
    exit 0
fi
mkdir -p build
: > build/build.log
quietStep "build.sh: configuring build/ (its log: build/build.log)" build/build.log "${configure[@]}"
condensedBuild "build.sh: compiling ${names[*]:-everything}" build/build.log "${compile[@]}"
