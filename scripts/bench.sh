#!/usr/bin/env bash
# Builds the module and the benchmark program in Release and runs orvel-bench with
# repetitions, so that every figure in the closing goals table is a median.
#
#   scripts/bench.sh [orvel-bench arguments...]
#
# ORVEL_BENCH_BUILD sets the build directory (default build-bench, so that the normal
# build/ keeps its own type); ORVEL_BENCH_REPETITIONS the repetitions (default 10).
# Extra arguments go to orvel-bench, e.g. --benchmark_filter=Push or
# --benchmark_out=bench.json --benchmark_out_format=json. The goals decide no exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ORVEL_BENCH_BUILD:-build-bench}
repetitions=${ORVEL_BENCH_REPETITIONS:-10}

cmake -S . --preset bench -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvel-bench

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs;" \
  "compiler: $("$compiler" --version | head -n 1)"
exec "$build/bin/orvel-bench" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true "$@"
