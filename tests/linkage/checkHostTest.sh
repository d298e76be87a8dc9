#!/usr/bin/env bash
# Runs scripts/check-host.sh over a table of cases:
#   checkHostTest.sh CHECK_HOST REFERENCE_HOST NO_EXPORT_HOST MODULE
# Each case gives the files checked, the exit code expected, and the names that the
# output must and must not carry as missing ("  NAME" lines).
set -uo pipefail

check_host=$1
reference=$2
no_export=$3
module=$4
failures=0

# check_named CASE WANT "NAME;..." OUTPUT: each NAME is ("yes") or is not ("no") named as
# missing in OUTPUT.
check_named() {
    local name=$1 want=$2 list=$3 output=$4 item named
    IFS=';' read -ra items <<<"$list"
    for item in "${items[@]}"; do
        named=no
        grep -qxF "  $item" <<<"$output" && named=yes
        if [ "$named" != "$want" ]; then
            echo "FAIL [$name]: \"$item\" named as missing: $named, expected $want; output:"
            echo "$output"
            failures=$((failures + 1))
        fi
    done
}

# run_case NAME EXIT "MISSING;..." "NOT_MISSING;..." FILE...
run_case() {
    local name=$1 want_exit=$2 must=$3 must_not=$4 output status
    shift 4
    output=$(bash "$check_host" "$@" 2>&1)
    status=$?
    if [ "$status" -ne "$want_exit" ]; then
        echo "FAIL [$name]: exit $status, expected $want_exit; output:"
        echo "$output"
        failures=$((failures + 1))
        return
    fi
    check_named "$name" yes "$must" "$output"
    check_named "$name" no "$must_not" "$output"
}

# The reference host exports everything.
run_case "reference host" 0 "" "CSingleton<CConfig>::m_pInstance" "$reference"
# Its statics hidden and no exports: the linker still exports the functions the module
# references, but not the statics.
run_case "host without exports" 1 \
    "CSingleton<CConfig>::m_pInstance;CSingleton<COnlineClientConf>::m_pInstance" \
    "GetMsgTransmitInstance();GetHttpInstance()" "$no_export"
# A further file that exports the statics makes up for the host's lack.
run_case "the lack made up by a further file" 0 "" "" "$no_export" "$reference"
# The module's own copies of the statics do not count.
run_case "the module named as a library" 2 "" "" "$no_export" "$module"
run_case "a file that is not there" 2 "" "" "$reference" /nonexistent/libhost.so
run_case "no file" 2 "" ""

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "check-host.sh: every case as expected"
