#!/usr/bin/env bash
# Builds the module and the benchmark program in Release and runs orvel-bench with
# repetitions in random order (Google Benchmark's random interleaving), so that a burst of
# load from elsewhere on the machine falls on figure and floor alike. The closing goals
# table takes each time from the fastest repetition, the one least disturbed by load from
# elsewhere, and each counter from the median.
#
#   scripts/bench.sh [--deb-flags] [orvel-bench arguments...]
#
# The build is the preset bench's, in build/bench/ (its output goes to bench-build.log
# there); with --deb-flags it is the preset bench-deb's, in build/bench-deb/, built with the
# flags a Debian package build uses (dpkg-buildflags with hardening=+all: -O2, fortify,
# stack protector, -z now) in place of Release's. ORVEL_BENCH_REPETITIONS sets the repetitions (default 10);
# ORVEL_BENCH_CPUS a CPU list for taskset (e.g. 12-14; default: no pinning). The lookups
# during a push use five threads: on fewer than six CPUs the script says so, and the
# program marks the readers' figures as not measured (their wait would be the scheduler's
# time slices). Extra arguments go to orvel-bench, e.g. --benchmark_filter=Push,
# --benchmark_format=json (the goals table then goes to standard error) or
# --benchmark_out=bench.json --benchmark_out_format=json. The goals decide no exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=bench
if [[ ${1:-} == --deb-flags ]]; then
    shift
    preset=bench-deb
    # CMake takes CXXFLAGS and LDFLAGS from the environment at the first configure, and
    # the tree's ORVEL_CPPFLAGS from CPPFLAGS; a fresh folder, so that they apply.
    rm -rf build/bench-deb
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
fi
build=build/$preset
repetitions=${ORVEL_BENCH_REPETITIONS:-10}
cpus=${ORVEL_BENCH_CPUS:-}

# Quiet on success, as the test command is: the configuration and the build go to a log,
# shown (its tail, and its path) only when they fail.
mkdir -p "$build"
build_log="$build/bench-build.log"
if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j 4; } \
        >"$build_log" 2>&1; then
    echo "the benchmark build failed:" >&2
    tail -n 30 "$build_log" | sed 's/^/    | /' >&2
    echo "    full log: $build_log" >&2
    exit 1
fi

pin=()
if [[ -n "$cpus" ]]; then
    pin=(taskset -c "$cpus")
fi
run_cpus=$("${pin[@]}" nproc)
if ((run_cpus < 6)); then
    echo "note: the run has $run_cpus CPUs, fewer than six: the readers' wait during a push" \
        "(BM_LookupDuringPush) is not measured" >&2
fi
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc --all) CPUs${cpus:+, run on CPUs $cpus};" \
    "compiler: $("$compiler" --version | head -n 1)" >&2
exec "${pin[@]}" "$build/bin/orvel-bench" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true "$@"
