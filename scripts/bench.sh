#!/bin/bash
# Installs what is missing, builds the benchmarks and runs the frame-step and presentation benchmarks.
#   bench.sh [BENCHMARK_OPTION ...]   (Google Benchmark's own, e.g. --benchmark_filter=peer)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --bench
bash scripts/build.sh frame_step_bench frame_step_soak present_bench >/dev/null
build/bench/frame_step_bench --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@"
exec build/bench/present_bench --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@"
