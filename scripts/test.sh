#!/usr/bin/env bash
# The test command: installs what is missing, then runs every stage below, each with its
# name and duration, and ends with a summary: each stage's outcome and time, the total
# time, and the closing line "N passed, N failed" over the stages. Exits non-zero when any
# stage fails; a failed stage does not stop the later ones.
#
#   1 build and tests      g++, build/: every test through ctest
#   2 asan                 clang, build/asan: every test under AddressSanitizer and
#                          UndefinedBehaviorSanitizer (the fuzz targets are built here too)
#   3 tsan + thread-safety clang, build/tsan: the build is the thread-safety analysis
#                          (-Wthread-safety -Wthread-safety-beta -Werror), then every test
#                          under ThreadSanitizer
#   4 plain mutex          g++, build/plain: every test with the stand-in's mutex plain
#                          (not re-entrant; locking it twice on one thread aborts)
#   5 fuzz                 each libFuzzer target for a bounded time (scripts/fuzz.sh)
#   6 valgrind             the reference host's end-to-end sessions under memcheck
#   7 static analysis      clang-tidy over the library and the reference host
#                          (scripts/tidy.sh, build/tidy), no finding left
#
# ORVEL_FUZZ_SECONDS sets the fuzzing time per target (default 60); ORVEL_BUILD_ROOT puts
# the builds somewhere else than build/ (its asan/ and tsan/ move along).
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
b=${ORVEL_BUILD_ROOT:-build}
fuzz_seconds=${ORVEL_FUZZ_SECONDS:-60}
ctest_args=(--output-on-failure --timeout 300 -j "$jobs")
# Each build is configured through its preset in CMakePresets.json (the sanitizer builds
# leave the benchmark program out: its figures mean nothing there); -B keeps
# ORVEL_BUILD_ROOT's choice of folder.

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

bash scripts/deps.sh || exit 1

summary=()
failed=0

# stage NAME FUNCTION: runs FUNCTION, prints its duration, records the outcome.
stage() {
  local name=$1 fn=$2 start end status
  echo
  echo "=== stage: $name"
  start=$(date +%s)
  "$fn"
  status=$?
  end=$(date +%s)
  if [ $status -eq 0 ]; then
    summary+=("$(printf '%-26s ok      %5ds' "$name" $((end - start)))")
  else
    summary+=("$(printf '%-26s FAILED  %5ds' "$name" $((end - start)))")
    failed=1
  fi
  echo "=== stage: $name: $([ $status -eq 0 ] && echo ok || echo FAILED) in $((end - start))s"
}

build_and_tests() {
  cmake -S . --preset default -B "$b" >/dev/null &&
    cmake --build "$b" -j "$jobs" &&
    ctest --test-dir "$b" "${ctest_args[@]}"
}

asan() {
  cmake -S . --preset asan -B "$b/asan" >/dev/null &&
    cmake --build "$b/asan" -j "$jobs" &&
    ctest --test-dir "$b/asan" "${ctest_args[@]}"
}

tsan_and_thread_safety() {
  cmake -S . --preset tsan -B "$b/tsan" >/dev/null &&
    cmake --build "$b/tsan" -j "$jobs" &&
    ctest --test-dir "$b/tsan" "${ctest_args[@]}"
}

plain_mutex() {
  cmake -S . --preset plain -B "$b/plain" >/dev/null &&
    cmake --build "$b/plain" -j "$jobs" &&
    ctest --test-dir "$b/plain" "${ctest_args[@]}"
}

fuzz() {
  ORVEL_FUZZ_BUILD_DIR="$b/asan" bash scripts/fuzz.sh "$fuzz_seconds"
}

valgrind_host() {
  # The session tests of tests/host (ctest label "host") start build/bin/orvel-host
  # behind this prefix. Leaks count when definitely or indirectly lost; a leak or any
  # memory error fails the session.
  ORVEL_HOST_LAUNCHER="valgrind --quiet --error-exitcode=99 --leak-check=full \
--show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect" \
    ctest --test-dir "$b" -L '^host$' --no-tests=error --output-on-failure --timeout 600 \
      -j "$jobs"
}

static_analysis() {
  bash scripts/tidy.sh "$b/tidy"
}

stage "1 build and tests" build_and_tests
stage "2 asan + ubsan" asan
stage "3 tsan + thread-safety" tsan_and_thread_safety
stage "4 plain mutex" plain_mutex
stage "5 fuzz (${fuzz_seconds}s each)" fuzz
stage "6 valgrind host" valgrind_host
stage "7 static analysis" static_analysis

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
# The closing lines: the whole command's time ($SECONDS counts from the script's start,
# deps.sh included), then the stages that passed and failed.
n_failed=0
for line in "${summary[@]}"; do
  case $line in *" FAILED "*) n_failed=$((n_failed + 1)) ;; esac
done
printf '%-26s         %5ds (%d min %d s)\n' "total" "$SECONDS" $((SECONDS / 60)) $((SECONDS % 60))
echo "$((${#summary[@]} - n_failed)) passed, $n_failed failed"
exit $failed
