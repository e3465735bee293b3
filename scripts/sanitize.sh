#!/bin/bash
# Builds camtrack, its tests and the fuzz target in build-asan/ with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, runs every test there with
# leak detection on, then fuzzes the frame step for a bounded time.
#   sanitize.sh [FUZZ_SECONDS]    (60 when not given; 0 runs only the tests)
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-60}

bash scripts/install-deps.sh --tests --bench --sanitizers
# fuzzer-no-link: coverage feedback from the project's code for the fuzz target.
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
flags+=" -fsanitize=fuzzer-no-link"
# The same gcc-built OpenCV as the program's: only camtrack's own code is instrumented.
opencv_dir=$(bash scripts/build-opencv.sh "$(dpkg --print-architecture)")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags" -DOpenCV_DIR="$opencv_dir" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
# The test binary is run at build time to list its tests, so the options
# above apply to the build too.
cmake --build build-asan -j "$(nproc)"
(cd build-asan && ctest --output-on-failure --no-tests=error -j "$(nproc)")

if [ "$fuzz_seconds" -gt 0 ]; then
    corpus=build-asan/fuzz-corpus
    python3 fuzz/draw_seeds.py "$corpus"
    # Crash, time-out and slow-input reports go beside the corpus, not into the work tree.
    mkdir -p build-asan/fuzz-artifacts
    # The largest input: a full 1920x1080 frame after the 16-byte header. Such
    # a frame of isolated pixels takes the contour extraction minutes, so the
    # time-out only catches a hang; the run ends after the input it is on.
    build-asan/fuzz/frame_step_fuzz -max_total_time="$fuzz_seconds" -max_len=6220816 \
        -timeout=900 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix=build-asan/fuzz-artifacts/ "$corpus"
fi
