#!/usr/bin/env bash
# The test command: installs what is missing (scripts/deps.sh), then runs the stages below,
# every one, or those named on the command line (by name or number, run in stage order):
#
#   scripts/test.sh                 every stage
#   scripts/test.sh build tsan      stages 1 and 3;  scripts/test.sh 6 7: valgrind and tidy
#
# Each stage prints one line: its name, ok or FAILED, its time and its result (ctest's
# summary line, the fuzzers' figures, the static analysis's count); its whole output goes
# to build/logs/<name>.log, and a failed stage also prints what that log says about the
# failure, its tail and its path. The command ends with the total time and the closing
# line "N passed, N failed" over the stages that ran, and exits non-zero when any stage
# failed; a failed stage does not stop the later ones.
#
# While a stage runs, its line shows how far it is (the build's step count, ctest's count
# of finished tests, the fuzz target at work) and the log to follow with tail -f,
# rewritten in place on a terminal. When the output is no terminal, or CI is true, the
# stage's line is printed whole when it ends, preceded only by an indented progress line
# every ORVEL_PROGRESS_SECONDS (default 60) that it has been running.
#
#   stage                   name      what it runs
#   1 build and tests       build     preset default (g++, build/): every test through ctest
#   2 asan + ubsan          asan      preset asan (clang, build/asan): every test under
#                                     AddressSanitizer and UndefinedBehaviorSanitizer; the
#                                     fuzz targets are built here too
#   3 tsan + thread-safety  tsan      preset tsan (clang, build/tsan): the build is the
#                                     thread-safety analysis, then every test under
#                                     ThreadSanitizer
#   4 plain mutex           plain     preset plain (g++, build/plain): every test with the
#                                     stand-in's mutex plain (locking it twice aborts)
#   5 fuzz                  fuzz      each libFuzzer target for a bounded time (fuzz.sh,
#                                     which builds the targets in build/asan when needed)
#   6 valgrind host         valgrind  the reference host's sessions and the restart host
#                                     under memcheck, no block of any kind left (builds
#                                     build/ when needed)
#   7 static analysis       tidy      clang-tidy over the library and the reference host
#                                     (tidy.sh, build/tidy), no finding left
#   8 debian packages       debian    the evaluation packages (package.sh, build/debian),
#                                     installed into a throwaway Debian root, hosts built
#                                     and run there, purged (tests/package/rootInstall.sh)
#
# ORVEL_FUZZ_SECONDS sets the fuzzing time per target (default 60); ORVEL_BUILD_ROOT puts
# the builds and their logs somewhere else than build/. The parallelism is the number of
# processors the command may use: taskset -c 0-5 scripts/test.sh runs it on six.
set -uo pipefail
cd "$(dirname "$0")/.."

stage_names=(build asan tsan plain fuzz valgrind tidy debian)

usage() {
  cat <<'EOF'
usage: scripts/test.sh [STAGE...]
Runs the named stages in stage order, every stage when none is named. A stage is named by
its number or its name:
  1 build      build and tests (preset default, build/)
  2 asan       every test under AddressSanitizer and UndefinedBehaviorSanitizer
  3 tsan       the thread-safety analysis and every test under ThreadSanitizer
  4 plain      every test with the stand-in's mutex plain
  5 fuzz       each fuzz target for ORVEL_FUZZ_SECONDS (default 60)
  6 valgrind   the reference host's sessions and the restart host under valgrind
  7 tidy       clang-tidy over the library and the reference host
  8 debian     the packages installed into a throwaway Debian root and used there
Logs go to build/logs/<name>.log (ORVEL_BUILD_ROOT moves build/).
EOF
}

# chosen[i] is 1 when stage i+1 runs.
chosen=()
if [ $# -eq 0 ]; then
  chosen=(1 1 1 1 1 1 1 1)
else
  chosen=(0 0 0 0 0 0 0 0)
  for arg in "$@"; do
    case $arg in
      -h | --help)
        usage
        exit 0
        ;;
    esac
    found=0
    for i in "${!stage_names[@]}"; do
      if [ "$arg" = "${stage_names[$i]}" ] || [ "$arg" = $((i + 1)) ]; then
        chosen[i]=1
        found=1
      fi
    done
    if [ $found -eq 0 ]; then
      echo "scripts/test.sh: no stage '$arg'" >&2
      usage >&2
      exit 2
    fi
  done
fi
stage_count=0
for c in "${chosen[@]}"; do
  stage_count=$((stage_count + c))
done

jobs=$(nproc)
b=${ORVEL_BUILD_ROOT:-build}
logs=$b/logs
fuzz_seconds=${ORVEL_FUZZ_SECONDS:-60}
progress_seconds=${ORVEL_PROGRESS_SECONDS:-60}
tail_lines=15
ctest_args=(--output-on-failure --timeout 300 -j "$jobs")

# A terminal gets one line per stage rewritten in place; anything else (a file, a pipe, a
# CI log) gets whole lines only.
on_terminal=0
if [ -t 1 ] && [ "${CI:-}" != true ]; then
  on_terminal=1
  columns=$(tput cols 2>/dev/null)
  if ! [ "${columns:-0}" -ge 40 ] 2>/dev/null; then  # unknown, or too narrow to matter
    columns=80
  fi
fi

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
  marks=$(grep -E -A3 -- ': Failure$|: (fatal )?error: |\*\*\*(Failed|Exception|Timeout)|^FINDING in |runtime error: |^==[0-9]+== ?ERROR|^WARNING: ThreadSanitizer|^==[0-9]+== [0-9,]+ bytes in [0-9,]+ blocks are ' "$1" |
            head -n 30)
  if [ -n "$marks" ]; then
    sed 's/^/    | /' <<<"$marks"
    echo "    | ..."
  fi
  tail -n "$tail_lines" "$1" | sed 's/^/    | /'
  echo "    full log: $1"
}

# How far the stage writing LOG is, from what its log holds last: ctest's count of
# finished tests (and of failed ones), the fuzz target at work, the static analysis's
# start, ninja's count of build steps.
progress() {
  local log=$1 line failures
  line=$(grep -E '^ *[0-9]+/[0-9]+ Test +#' "$log" 2>/dev/null | tail -n 1)
  if [ -n "$line" ]; then
    failures=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#.*(\*\*\*(Failed|Exception|Timeout)|Not Run)' "$log")
    printf 'tests %s' "$(sed -E 's|^ *([0-9]+/[0-9]+) Test.*|\1|' <<<"$line")"
    if [ "$failures" -gt 0 ]; then
      printf ', %d failed' "$failures"
    fi
    return
  fi
  line=$(grep -E '^ *Start +[0-9]+: |^--- [^ ]+: |^clang-tidy over |^\[[0-9]+/[0-9]+\] ' "$log" \
           2>/dev/null | tail -n 1)
  case $line in
    *'Start '*) printf 'tests started' ;;
    '--- '*)
      printf 'fuzzing %s (target %d)' "$(sed -E 's|^--- ([^ ]+):.*|\1|' <<<"$line")" \
        "$(grep -c '^--- ' "$log")"
      ;;
    'clang-tidy over '*) printf '%s' "$line" ;;
    '['*) printf 'build %s' "$(sed -E 's|^\[([0-9]+/[0-9]+)\].*|\1|' <<<"$line")" ;;
    *) printf 'starting' ;;
  esac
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

debian_result() {
  grep -E '^rootInstall.sh: |^package.sh: ' "$1" | tail -n 1
}

tidy_result() {
  local files findings
  files=$(sed -n 's/^clang-tidy over \([0-9]*\) files$/\1/p' "$1")
  findings=$(grep -cE ': (warning|error): ' "$1")
  echo "${files:-0} files, $findings findings"
}

# stage LABEL LOG RESULT COMMAND...: runs COMMAND with its output in the log, shows its
# progress meanwhile, then prints the stage's line (and, when it failed, the log's tail)
# and counts the outcome.
stage() {
  local label=$1 log=$logs/$2.log result_fn=$3 start status pid elapsed text line next_report
  shift 3
  start=$SECONDS
  next_report=$progress_seconds
  : >"$log"
  # An asynchronous command would ignore SIGINT; Ctrl-C must stop the stage as well.
  (
    trap - INT QUIT
    "$@"
  ) >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    elapsed=$((SECONDS - start))
    if [ $on_terminal -eq 1 ]; then
      text=$(progress "$log")
      line=$(printf '%-24s %-6s %6s  %s; tail -f %s' "$label" .. "$(duration $elapsed)" \
               "$text" "$log")
      if [ ${#line} -ge "$columns" ]; then  # a narrow terminal: the same, packed
        line=$(printf '%s %s %s; tail -f %s' "$label" "$(duration $elapsed)" "$text" "$log")
      fi
      printf '\r%s\033[K' "${line:0:columns-1}"
    elif [ "$elapsed" -ge "$next_report" ]; then
      printf '    %s: %s, %s (tail -f %s)\n' "$label" "$(duration $elapsed)" \
        "$(progress "$log")" "$log"
      next_report=$((next_report + progress_seconds))
    fi
    sleep 1
  done
  wait "$pid"
  status=$?
  if [ $on_terminal -eq 1 ]; then
    printf '\r\033[K'
  fi
  elapsed=$((SECONDS - start))
  if [ $status -eq 0 ]; then
    printf '%-24s %-6s %6s  %s\n' "$label" ok "$(duration $elapsed)" "$("$result_fn" "$log")"
    passed=$((passed + 1))
  else
    printf '%-24s %-6s %6s  %s\n' "$label" FAILED "$(duration $elapsed)" "$("$result_fn" "$log")"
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
  # The tests of tests/host labelled "host" (the sessions and the restart host) start
  # their program behind this prefix. Every block left at the exit counts, still
  # reachable ones included, and fails the test, as any memory error does; the
  # suppressions are the C++ runtime's own blocks, each with its reason. Stage 1's build
  # is used as it is, and made here when this stage runs alone.
  cmake -S . --preset default -B "$b" >/dev/null &&
    cmake --build "$b" -j "$jobs" &&
    ORVEL_HOST_LAUNCHER="valgrind --quiet --error-exitcode=99 --leak-check=full \
--show-leak-kinds=all --errors-for-leak-kinds=all --suppressions=$PWD/tests/host/valgrind.supp" \
      ctest --test-dir "$b" -L '^host$' --no-tests=error --output-on-failure --timeout 600 \
        -j "$jobs"
}

static_analysis() {
  bash scripts/tidy.sh "$b/tidy"
}

debian_root() {
  ORVEL_PACKAGE_BUILD_DIR="$b/debian/build" bash scripts/package.sh "$b/debian/debs" &&
    bash tests/package/rootInstall.sh "$b/debian/debs" "$b/debian/root"
}

trap 'echo; exit 130' INT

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

for i in "${!build_stages[@]}"; do
  IFS='|' read -r label preset dir log <<<"${build_stages[$i]}"
  if [ "${chosen[i]}" -eq 1 ]; then
    stage "$label" "$log" ctest_result build_and_test "$preset" "$dir"
  fi
done
if [ "${chosen[4]}" -eq 1 ]; then
  stage "5 fuzz (${fuzz_seconds}s each)" fuzz fuzz_result fuzz
fi
if [ "${chosen[5]}" -eq 1 ]; then
  stage "6 valgrind host" valgrind ctest_result valgrind_host
fi
if [ "${chosen[6]}" -eq 1 ]; then
  stage "7 static analysis" tidy tidy_result static_analysis
fi

if [ "${chosen[7]}" -eq 1 ]; then
  stage "8 debian packages" debian debian_result debian_root
fi

# $SECONDS counts from the script's start, deps.sh included.
echo "total $(duration "$SECONDS"); logs in $logs/"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
