#!/bin/bash
# Installs what is missing, builds camtrack with its tests and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests "$@"
bash scripts/build.sh -DBUILD_TESTING=ON
cd build
ctest --output-on-failure --no-tests=error -j "$(nproc)"
