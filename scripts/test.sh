#!/usr/bin/env bash
# The test command: installs what is missing (scripts/deps.sh), then runs the stages below.
# Each stage prints one line: its name, ok or FAILED, its time and its result (ctest's
# summary line, the fuzzers' figures, the static analysis's count); its whole output goes
# to build/logs/<log>.log, and a failed stage also prints what that log says about the
# failure, its tail and its path. The command ends with the total time and the closing
# line "N passed, N failed" over the stages, and exits non-zero when any stage failed; a
# failed stage does not stop the later ones.
#
#   stage                   log       what it runs
#   1 build and tests       build     preset default (g++, build/): every test through ctest
#   2 asan + ubsan          asan      preset asan (clang, build/asan): every test under
#                                     AddressSanitizer and UndefinedBehaviorSanitizer; the
#                                     fuzz targets are built here too
#   3 tsan + thread-safety  tsan      preset tsan (clang, build/tsan): the build is the
#                                     thread-safety analysis, then every test under
#                                     ThreadSanitizer
#   4 plain mutex           plain     preset plain (g++, build/plain): every test with the
#                                     stand-in's mutex plain (locking it twice aborts)
#   5 fuzz                  fuzz      each libFuzzer target for a bounded time (fuzz.sh)
#   6 valgrind host         valgrind  the reference host's sessions under memcheck
#   7 static analysis       tidy      clang-tidy over the library and the reference host
#                                     (tidy.sh, build/tidy), no finding left
#
# ORVEL_FUZZ_SECONDS sets the fuzzing time per target (default 60); ORVEL_BUILD_ROOT puts
# the builds and their logs somewhere else than build/. The parallelism is the number of
# processors the command may use: taskset -c 0-5 scripts/test.sh runs it on six.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
b=${ORVEL_BUILD_ROOT:-build}
logs=$b/logs
fuzz_seconds=${ORVEL_FUZZ_SECONDS:-60}
tail_lines=15
ctest_args=(--output-on-failure --timeout 300 -j "$jobs")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# The build stages: label|preset|folder|log. The sanitizer and plain-mutex presets leave
# the benchmark program out, since its figures mean nothing there; -B keeps
# ORVEL_BUILD_ROOT's choice of folder.
build_stages=(
  "1 build and tests|default|$b|build"
  "2 asan + ubsan|asan|$b/asan|asan"
  "3 tsan + thread-safety|tsan|$b/tsan|tsan"
  "4 plain mutex|plain|$b/plain|plain"
)
stage_count=$((${#build_stages[@]} + 3))

passed=0
failed=0

# Prints SECONDS as "42s" or "3m07s".
duration() {
  if [ "$1" -lt 60 ]; then
    printf '%ds' "$1"
  else
    printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
  fi
}

# Prints, set off from the stage lines, what a failed stage's log LOG says about the
# failure (a test's failed assertion, a compiler's error, a sanitizer's report, a fuzzer's
# finding, each with the lines after it), then its last lines and its path.
show_tail() {
  local marks
  marks=$(grep -E -A3 -- ': Failure$|: (fatal )?error: |\*\*\*(Failed|Exception|Timeout)|^FINDING in |runtime error: |^==[0-9]+== ?ERROR|^WARNING: ThreadSanitizer' "$1" |
            head -n 30)
  if [ -n "$marks" ]; then
    sed 's/^/    | /' <<<"$marks"
    echo "    | ..."
  fi
  tail -n "$tail_lines" "$1" | sed 's/^/    | /'
  echo "    full log: $1"
}

# The one-line results, each read from a stage's log.
ctest_result() {
  local line
  line=$(grep -E '^[0-9]+% tests passed' "$1" | tail -n 1)
  echo "${line:-no ctest summary: the configuration or the build failed}"
}

fuzz_result() {
  local targets runs findings
  targets=$(grep -c '^--- ' "$1")
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$1" | awk '{n += $2} END {print n + 0}')
  findings=$(grep -c '^FINDING in ' "$1")
  if [ "$findings" -gt 0 ]; then
    echo "$targets targets, $runs runs, $findings with a finding"
  elif [ "$targets" -eq 0 ]; then
    echo "no target ran: the build failed"
  else
    echo "$targets targets, $runs runs, no finding"
  fi
}

tidy_result() {
  local files findings
  files=$(sed -n 's/^clang-tidy over \([0-9]*\) files$/\1/p' "$1")
  findings=$(grep -cE ': (warning|error): ' "$1")
  echo "${files:-0} files, $findings findings"
}

# stage LABEL LOG RESULT COMMAND...: runs COMMAND with its output in the log, then prints
# the stage's line (and, when it failed, the log's tail) and counts the outcome.
stage() {
  local label=$1 log=$logs/$2.log result_fn=$3 start status
  shift 3
  printf '%-24s ' "$label"
  start=$SECONDS
  "$@" >"$log" 2>&1
  status=$?
  if [ $status -eq 0 ]; then
    printf '%-6s %6s  %s\n' ok "$(duration $((SECONDS - start)))" "$("$result_fn" "$log")"
    passed=$((passed + 1))
  else
    printf '%-6s %6s  %s\n' FAILED "$(duration $((SECONDS - start)))" "$("$result_fn" "$log")"
    show_tail "$log"
    failed=$((failed + 1))
  fi
}

build_and_test() {
  local preset=$1 dir=$2
  cmake -S . --preset "$preset" -B "$dir" &&
    cmake --build "$dir" -j "$jobs" &&
    ctest --test-dir "$dir" "${ctest_args[@]}"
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

mkdir -p "$logs" || exit 1
if ! bash scripts/deps.sh >"$logs/deps.log" 2>&1; then
  echo "missing packages (scripts/deps.sh):"
  show_tail "$logs/deps.log"
  echo "0 passed, $stage_count failed"
  exit 1
fi
if [ -s "$logs/deps.log" ]; then
  head -n 1 "$logs/deps.log"  # "installing: ..."
fi

for entry in "${build_stages[@]}"; do
  IFS='|' read -r label preset dir log <<<"$entry"
  stage "$label" "$log" ctest_result build_and_test "$preset" "$dir"
done
stage "5 fuzz (${fuzz_seconds}s each)" fuzz fuzz_result fuzz
stage "6 valgrind host" valgrind ctest_result valgrind_host
stage "7 static analysis" tidy tidy_result static_analysis

# $SECONDS counts from the script's start, deps.sh included.
echo "total $(duration "$SECONDS"); logs in $logs/"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
