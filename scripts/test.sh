#!/usr/bin/env bash
# The test command: installs what is missing (scripts/deps.sh), then runs the stages of the
# table below, every one, or those named on the command line (by name or number, run in
# stage order): scripts/test.sh; scripts/test.sh build tsan; scripts/test.sh --help.
#
# Each stage prints one line: its name, ok or FAILED, its time and its result (the count of
# passed, failed and skipped tests, the fuzzers' figures, the static analysis's count); its
# whole output goes to build/logs/<name>.log, and a failed stage also prints what that log
# says about the failure, its tail and its path. The command ends with the total time and
# the closing line "N passed, N failed" over the stages that ran, and exits non-zero when
# any stage failed; a failed stage does not stop the later ones.
#
# While a stage runs, its line shows how far it is (the build's step count, ctest's count
# of finished tests and the test it has waited on for more than half a minute, the fuzz
# target at work) and the log to follow with tail -f, rewritten in place on a terminal.
# When the output is no terminal, or CI is true, the stage's line is printed whole when it
# ends, preceded only by an indented progress line every ORVEL_PROGRESS_SECONDS (default
# 60) that it has been running.
#
# The builds are those of CMakePresets.json, each in build/<preset>/. ORVEL_FUZZ_SECONDS
# sets the fuzzing time per target (default 60). The parallelism is the number of
# processors the command may use: taskset -c 0-5 scripts/test.sh runs it on six.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

# The stages, in the order they run, one a row: name|label|runner|preset|what it runs. The
# runner is a function run_<runner> given the preset; its result line comes from
# <runner>_result. The usage text and the stage lines are made from this table, and a test
# (tests/docs, stage_list) checks README.md's list of stages against it.
stages=(
    "build|build and tests|tests|default|every test of the g++ build (library, stand-ins, host, benchmark)"
    "asan|asan + ubsan|tests|asan|every test under AddressSanitizer and UBSan, with the fuzz targets"
    "tsan|tsan + thread-safety|tests|tsan|the thread-safety analysis, then every test under ThreadSanitizer"
    "plain|plain mutex|tests|plain|every test with the stand-in's mutex plain (a second lock aborts)"
    "fuzz|fuzz|fuzz|asan|each fuzz target for ORVEL_FUZZ_SECONDS (default 60)"
    "valgrind|valgrind host|valgrind|default|the reference host's sessions and restarts under valgrind, no block left"
    "tidy|static analysis|tidy|tidy|clang-tidy over the library and the host, shellcheck over the scripts"
    "debian|debian packages|debian|-|the evaluation packages installed into a throwaway Debian root, hosts run there, purged"
)

fuzz_seconds=${ORVEL_FUZZ_SECONDS:-60}
progress_seconds=${ORVEL_PROGRESS_SECONDS:-60}
logs=build/logs
jobs=$(nproc)
tail_lines=15
waiting_seconds=30

# Sets name, label, runner, preset and text from row $1 of the table; the label is the one
# the stage line shows, with its number.
read_stage() {
    IFS='|' read -r name label runner preset text <<<"${stages[$1]}"
    label="$(($1 + 1)) $label"
    if [ "$runner" = fuzz ]; then
        label="$label (${fuzz_seconds}s each)"
    fi
}

usage() {
    local i
    echo "usage: scripts/test.sh [STAGE...]"
    echo "Runs the named stages in stage order, every stage when none is named. A stage is"
    echo "named by its number or its name:"
    for i in "${!stages[@]}"; do
        read_stage "$i"
        printf '  %d %-9s %s\n' $((i + 1)) "$name" "$text"
    done
    echo "Each preset of CMakePresets.json builds in build/<preset>/; logs go to"
    echo "build/logs/<name>.log. --list prints the stage lines' labels."
}

# chosen[i] is 1 when stage i+1 runs.
chosen=()
for i in "${!stages[@]}"; do
    chosen[i]=$(($# == 0))
done
for arg in "$@"; do
    case $arg in
        -h | --help)
            usage
            exit 0
            ;;
        --list)
            for i in "${!stages[@]}"; do
                read_stage "$i"
                echo "$label"
            done
            exit 0
            ;;
    esac
    found=0
    for i in "${!stages[@]}"; do
        read_stage "$i"
        if [ "$arg" = "$name" ] || [ "$arg" = $((i + 1)) ]; then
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
stage_count=0
for c in "${chosen[@]}"; do
    stage_count=$((stage_count + c))
done

# A terminal gets one line per stage rewritten in place; anything else (a file, a pipe, a
# CI log) gets whole lines only.
on_terminal=0
columns=80
if [ -t 1 ] && [ "${CI:-}" != true ]; then
    on_terminal=1
    columns=$(tput cols 2>/dev/null)
    if ! [ "${columns:-0}" -ge 40 ] 2>/dev/null; then # unknown, or too narrow to matter
        columns=80
    fi
fi

# The fuzzers run outside ctest; the test presets set the same for the tests.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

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
# finding, a shellcheck finding, each with the lines after it), then its last lines and its
# path.
indent() {
    sed 's/^/    | /'
}

show_tail() {
    local marks
    marks=$(grep -E -A3 -- ': Failure$|: (fatal )?error: |\*\*\*(Failed|Exception|Timeout)|^FINDING in |runtime error: |^==[0-9]+== ?ERROR|^WARNING: ThreadSanitizer|^==[0-9]+== [0-9,]+ bytes in [0-9,]+ blocks are |: (warning|note): .*\[SC[0-9]+\]$' "$1" |
        head -n 30)
    if [ -n "$marks" ]; then
        printf '%s\n' "$marks" | indent
        echo "    | ..."
    fi
    tail -n "$tail_lines" "$1" | indent
    echo "    full log: $1"
}

# ctest's lines: a test started, a test finished (with its outcome).
started_re='^ *Start +[0-9]+: '
finished_re='^ *[0-9]+/[0-9]+ Test +#[0-9]+: '

# The running tests of the stage, each with the stage time at which it was first seen
# running; emptied when a stage starts.
declare -A seen_at=()

# Sets waiting_text to the test that the stage writing LOG has been waiting on for more
# than waiting_seconds at the stage's time NOW, as ", waiting on NAME (1m02s)", or to
# nothing.
waiting_on() {
    local log=$1 now=$2 test oldest="" oldest_at=$2
    waiting_text=""
    local -a running
    mapfile -t running < <(comm -23 \
        <(sed -nE "s|${started_re}([^ ]+).*|\\1|p" "$log" | sort) \
        <(sed -nE "s|${finished_re}([^ ]+) .*|\\1|p" "$log" | sort))
    for test in "${running[@]}"; do
        if [ -z "${seen_at[$test]:-}" ]; then
            seen_at[$test]=$now
        fi
        if [ "${seen_at[$test]}" -lt "$oldest_at" ]; then
            oldest=$test
            oldest_at=${seen_at[$test]}
        fi
    done
    if [ -n "$oldest" ] && [ $((now - oldest_at)) -gt "$waiting_seconds" ]; then
        waiting_text=", waiting on $oldest ($(duration $((now - oldest_at))))"
    fi
}

# Sets progress_text to how far the stage writing LOG is, from what its log holds last:
# ctest's count of finished tests (and of failed ones, and the test it waits on), the
# fuzz target at work, the static analysis's step, ninja's count of build steps. NOW is the
# stage's time.
progress() {
    local log=$1 now=$2 line failures
    line=$(grep -E "$finished_re" "$log" 2>/dev/null | tail -n 1)
    if [ -n "$line" ]; then
        failures=$(grep -cE "${finished_re}.*(\\*\\*\\*(Failed|Exception|Timeout)|Not Run)" "$log")
        progress_text="tests $(sed -E 's|^ *([0-9]+/[0-9]+) Test.*|\1|' <<<"$line")"
        if [ "$failures" -gt 0 ]; then
            progress_text+=", $failures failed"
        fi
        waiting_on "$log" "$now"
        progress_text+=$waiting_text
        return
    fi
    line=$(grep -E "${started_re}|^--- [^ ]+: |^(clang-tidy|shellcheck) over |^\\[[0-9]+/[0-9]+\\] " \
        "$log" 2>/dev/null | tail -n 1)
    case $line in
        *'Start '*)
            waiting_on "$log" "$now"
            progress_text="tests started$waiting_text"
            ;;
        '--- '*)
            progress_text="fuzzing $(sed -E 's|^--- ([^ ]+):.*|\1|' <<<"$line") (target $(grep -c '^--- ' "$log"))"
            ;;
        'clang-tidy over '* | 'shellcheck over '*) progress_text=$line ;;
        '['*) progress_text="build $(sed -E 's|^\[([0-9]+/[0-9]+)\].*|\1|' <<<"$line")" ;;
        *) progress_text=starting ;;
    esac
}

# The one-line results, each read from a stage's log.
tests_result() {
    local passed failed skipped line
    passed=$(grep -cE "${finished_re}.* Passed +[0-9.]+ sec" "$1")
    failed=$(grep -cE "${finished_re}.*(\\*\\*\\*(Failed|Exception|Timeout)|Not Run)" "$1")
    skipped=$(grep -cE "${finished_re}.*\\*\\*\\*Skipped" "$1")
    if [ $((passed + failed + skipped)) -eq 0 ]; then
        echo "no test ran: the configuration or the build failed"
        return
    fi
    line="$passed passed"
    if [ "$failed" -gt 0 ]; then
        line+=", $failed failed"
    fi
    if [ "$skipped" -gt 0 ]; then
        line+=", $skipped skipped"
    fi
    echo "$line"
}

valgrind_result() {
    tests_result "$@"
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
    local files scripts findings
    files=$(sed -n 's/^clang-tidy over \([0-9]*\) files$/\1/p' "$1")
    scripts=$(sed -n 's/^shellcheck over \([0-9]*\) scripts$/\1/p' "$1")
    findings=$(grep -cE ': (warning|error|note): ' "$1")
    echo "${files:-0} files, ${scripts:-0} scripts, $findings findings"
}

# The runners, each given its row's preset.
run_tests() {
    cmake --preset "$1" &&
        cmake --build --preset "$1" -j "$jobs" &&
        ctest --preset "$1" -j "$jobs"
}

run_fuzz() {
    bash scripts/fuzz.sh "$fuzz_seconds"
}

# The tests of tests/host labelled "host" (the sessions and the restart host) start their
# program behind ORVEL_HOST_LAUNCHER, which the test preset valgrind sets. The preset's
# build is used as it is, and made here when this stage runs alone.
run_valgrind() {
    cmake --preset "$1" >/dev/null &&
        cmake --build --preset "$1" -j "$jobs" &&
        ctest --preset valgrind -j "$jobs"
}

run_tidy() {
    bash scripts/tidy.sh
}

# The evaluation packages from debian/ (package.sh, in build/debian/), installed into a
# throwaway Debian root, the hosts built and run there, then purged.
run_debian() {
    ORVEL_PACKAGE_BUILD_DIR=build/debian/build bash scripts/package.sh build/debian/debs &&
        bash tests/package/rootInstall.sh build/debian/debs build/debian/root
}

# stage ROW: runs the row's runner with its output in the log, shows its progress
# meanwhile, then prints the stage's line (and, when it failed, the log's tail) and counts
# the outcome.
stage() {
    local name label runner preset text log start status pid elapsed line next_report
    read_stage "$1"
    log=$logs/$name.log
    start=$SECONDS
    next_report=$progress_seconds
    seen_at=()
    : >"$log"
    # An asynchronous command would ignore SIGINT; Ctrl-C must stop the stage as well.
    (
        trap - INT QUIT
        "run_$runner" "$preset"
    ) >"$log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        elapsed=$((SECONDS - start))
        progress "$log" "$elapsed"
        if [ $on_terminal -eq 1 ]; then
            line=$(printf '%-24s %-6s %6s  %s; tail -f %s' "$label" .. "$(duration $elapsed)" \
                "$progress_text" "$log")
            if [ ${#line} -ge "$columns" ]; then # a narrow terminal: the same, packed
                line=$(printf '%s %s %s; tail -f %s' "$label" "$(duration $elapsed)" \
                    "$progress_text" "$log")
            fi
            printf '\r%s\033[K' "${line:0:columns-1}"
        elif [ "$elapsed" -ge "$next_report" ]; then
            printf '    %s: %s, %s (tail -f %s)\n' "$label" "$(duration $elapsed)" \
                "$progress_text" "$log"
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
        printf '%-24s %-6s %6s  %s\n' "$label" ok "$(duration $elapsed)" "$("${runner}_result" "$log")"
        passed=$((passed + 1))
    else
        printf '%-24s %-6s %6s  %s\n' "$label" FAILED "$(duration $elapsed)" \
            "$("${runner}_result" "$log")"
        show_tail "$log"
        failed=$((failed + 1))
    fi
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
    head -n 1 "$logs/deps.log" # "installing: ..."
fi

for i in "${!stages[@]}"; do
    if [ "${chosen[i]}" -eq 1 ]; then
        stage "$i"
    fi
done

# $SECONDS counts from the script's start, deps.sh included.
echo "total $(duration "$SECONDS"); logs in $logs/"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
