#!/bin/bash
# Installs what is missing, builds camtrack with its tests and runs every test.
#   test.sh [--update] [-DOPTION=VALUE ...]
# --update goes to install-deps.sh, -D options to the configure (build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
deps=()
options=()
for arg in "$@"; do
    case "$arg" in
        -D*) options+=("$arg") ;;
        *) deps+=("$arg") ;;
    esac
done
bash scripts/install-deps.sh --tests "${deps[@]}"
bash scripts/build.sh -DBUILD_TESTING=ON "${options[@]}"
cd build
ctest --output-on-failure --no-tests=error -j "$(nproc)"
