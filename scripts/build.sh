#!/bin/bash
# Configures build/ and builds the given targets (all of them when none is named).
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
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build build -j "$(nproc)" "${targets[@]}"
