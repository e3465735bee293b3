#!/bin/bash
# Builds camtrack, its tests and the fuzz targets in build-asan/ with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, runs every test there with
# leak detection on, then fuzzes each target in turn for a bounded time.
#   sanitize.sh [FUZZ_SECONDS]    (60 when not given; 0 runs only the tests)
# FUZZ_SECONDS is the whole fuzzing time, shared out over the targets: a
# quarter each to the frame step, to the frame step checked against the plain
# library calls and to camtrack-replay's clip input (whose runs each write
# files and open them, so fewer go by in a second), a sixth to the
# calibration tool's input and a twelfth to the mapping and overlay.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-60}
source scripts/lib/configure.sh

bash scripts/install-deps.sh --tests --bench --sanitizers
# fuzzer-no-link: coverage feedback from the project's code for the fuzz targets.
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
flags+=" -fsanitize=fuzzer-no-link"
# The same gcc-built OpenCV and SDL as the program's: only camtrack's own code is instrumented.
configureBuild build-asan "$(dpkg --print-architecture)" "" -DBUILD_TESTING=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
# The test binary is run at build time to list its tests, so the options
# above apply to the build too.
cmake --build build-asan -j "$(nproc)"
(cd build-asan && ctest --output-on-failure --no-tests=error -j "$(nproc)")

if [ "$fuzz_seconds" -gt 0 ]; then
    # Slow unwinding only gives leak reports from uninstrumented libraries
    # their stacks; the fuzz targets start none of those, and it would cost
    # them two thirds of their speed.
    export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1
    python3 fuzz/draw_seeds.py build-asan/fuzz-seeds
    # Corpora grow under build-asan/fuzz-corpus/TARGET; crash, time-out and
    # slow-input reports and each run's log go to build-asan/fuzz-artifacts/.
    mkdir -p build-asan/fuzz-artifacts
    # TARGET, its seeds, share of the time in twelfths, longest input: raw
    # frames up to 5,460 pixels, twelve floats, a matrix file or a few
    # arguments, a small clip. The equivalence target reads the frame step's
    # inputs.
    for run in "frame_step frame_step 3 16384" "tracker_equivalence frame_step 3 16384" \
               "clip_input clip_input 3 8192" "mapping_overlay mapping_overlay 1 48" \
               "calibrate calibrate 2 1024"; do
        read -r target seeds twelfths max_len <<<"$run"
        seconds=$((fuzz_seconds * twelfths / 12))
        seconds=$((seconds > 0 ? seconds : 1))
        corpus=build-asan/fuzz-corpus/$target
        log=build-asan/fuzz-artifacts/$target.log
        mkdir -p "$corpus"
        echo "fuzzing $target for $seconds s"
        # The time-out catches a hang: within these sizes the slowest frame
        # (640x480 of isolated pixels) takes a fraction of a second.
        if ! "build-asan/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" \
                -timeout=10 -print_final_stats=1 \
                -artifact_prefix="build-asan/fuzz-artifacts/$target-" \
                "$corpus" "build-asan/fuzz-seeds/$seeds" >"$log" 2>&1; then
            tail -n 60 "$log"
            echo "$target: a finding, see $log" >&2
            exit 1
        fi
        grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)' "$log"
    done
fi
