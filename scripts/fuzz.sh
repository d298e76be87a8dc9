#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time and fails on any finding.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     default: 60 seconds each, every target
#
# Every target is the list that fuzz/CMakeLists.txt declares, which the configuration
# writes to <build>/fuzz-targets.txt.
#
# The fuzzers live in the AddressSanitizer build (the preset asan, build/asan/), which this
# configures and builds when needed. Each target starts from its seed corpus in
# fuzz/corpus/<target>/ (only read), with the tokens of fuzz/dict/<target>.dict when there is
# one, and keeps what it learns in <build>/fuzz-corpus/<target>/;
# a finding is written to <build>/fuzz-artifacts/<target>/ and printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
shift || true
build=build/asan
targets=("$@")

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)" --target orvel_fuzzers
if [ ${#targets[@]} -eq 0 ]; then
    list="$build/fuzz-targets.txt"
    if [ -f "$list" ]; then
        mapfile -t targets <"$list"
    fi
    if [ ${#targets[@]} -eq 0 ]; then
        echo "no fuzz target listed in $list" >&2
        exit 1
    fi
fi

failed=0
for target in "${targets[@]}"; do
    work="$build/fuzz-corpus/$target"
    artifacts="$build/fuzz-artifacts/$target"
    log="$build/fuzz-$target.log"
    mkdir -p "$work" "$artifacts"
    dict=()
    if [ -f "fuzz/dict/$target.dict" ]; then
        dict=(-dict="$root/fuzz/dict/$target.dict")
    fi
    echo "--- $target: ${seconds}s"
    if "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" \
            "$work" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
        grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" | tr '\n' ' '
        echo
    else
        failed=1
        echo "FINDING in $target (log: $log, input in $artifacts/):"
        grep -v '^INFO' "$log" | tail -n 60
    fi
done
exit $failed
