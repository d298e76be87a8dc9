#!/usr/bin/env bash
# Runs scripts/check-host.sh over a table of cases:
#   checkHostTest.sh CHECK_HOST REFERENCE_HOST NO_EXPORT_HOST HIDDEN_LISTENER UNDEFINED_HOST
#                    DLOPEN_HOST MODULE
# Each case gives the files checked, the exit code expected, the names that the output
# must list under each of its three findings (defined nowhere, defined but not exported,
# local copies as "FILE: NAME"), and names it must list under none.
set -uo pipefail

check_host=$1
reference=$2
no_export=$3
hidden_listener=$4
undefined=$5
dlopen_host=$6
module=$7
failures=0

# The lines of OUTPUT's finding whose heading contains KEY, without their indent.
finding() {
    awk -v key="$2" '/^check-host\.sh: / { inside = index($0, key) > 0; next }
                     inside && /^  / { print substr($0, 3); next }
                     { inside = 0 }' <<<"$1"
}

# expect CASE OUTPUT KEY WANT "NAME;...": each NAME is ("yes") or is not ("no") listed
# under the finding KEY.
expect() {
    local name=$1 output=$2 key=$3 want=$4 list=$5 item listed lines
    [ -n "$list" ] || return 0
    lines=$(finding "$output" "$key")
    IFS=';' read -ra items <<<"$list"
    for item in "${items[@]}"; do
        listed=no
        grep -qxF "$item" <<<"$lines" && listed=yes
        if [ "$listed" != "$want" ]; then
            echo "FAIL [$name]: \"$item\" listed under \"$key\": $listed, expected $want; output:"
            echo "$output"
            failures=$((failures + 1))
        fi
    done
}

undefined_key="do not define:"
unexported_key="define but do not export:"
local_key="local copies of singleton statics"

# run_case NAME EXIT "UNDEFINED;..." "UNEXPORTED;..." "LOCAL;..." "UNLISTED;..." FILE...
run_case() {
    local name=$1 want_exit=$2 undefined_names=$3 unexported_names=$4 local_names=$5
    local unlisted=$6 output status key
    shift 6
    output=$(bash "$check_host" "$@" 2>&1)
    status=$?
    if [ "$status" -ne "$want_exit" ]; then
        echo "FAIL [$name]: exit $status, expected $want_exit; output:"
        echo "$output"
        failures=$((failures + 1))
        return
    fi
    expect "$name" "$output" "$undefined_key" yes "$undefined_names"
    expect "$name" "$output" "$unexported_key" yes "$unexported_names"
    expect "$name" "$output" "$local_key" yes "$local_names"
    for key in "$undefined_key" "$unexported_key" "$local_key"; do
        expect "$name" "$output" "$key" no "$unlisted"
    done
}

contracts="GetMsgTransmitInstance();GetHttpInstance();CConfig::GetClientVersion(;CConfig::GetLocalIpList(;COnlineClientConf::SetOnlineClientConf("
statics="CSingleton<CConfig>::m_pInstance;CSingleton<COnlineClientConf>::m_pInstance"

# The reference host exports everything.
run_case "reference host" 0 "" "" "" "$statics;$contracts" "$reference"
# No exports: the linker still exports the functions the module references, but not the
# statics.
run_case "host without exports" 1 "" "$statics" "" "$contracts" "$no_export"
# A further file that exports the statics makes up for the host's lack.
run_case "the lack made up by a further file" 0 "" "" "" "$statics" "$no_export" "$reference"
# A module compiled with hidden visibility reads its own registry and facade pointers,
# whatever the host exports.
run_case "a listener module compiled hidden" 1 "" "" \
    "$hidden_listener: CSingleton<CConfMsgHandlerMgr>::m_pInstance;$hidden_listener: CSingleton<COrvelControl>::m_pInstance" \
    "$statics;$contracts;$reference: CSingleton<CConfMsgHandlerMgr>::m_pInstance" \
    "$reference" "$hidden_listener"
# A function that no file defines is told apart from one that is only not exported.
run_case "a host function defined nowhere" 1 "GetHttpInstance()" "" "" \
    "GetMsgTransmitInstance();CConfig::GetClientVersion(;$statics" "$undefined"
run_case "a host that exports nothing" 1 "" "$statics;$contracts" "" "" "$dlopen_host"
# Each file's findings stand side by side.
run_case "both faults at once" 1 "GetHttpInstance()" "" \
    "$hidden_listener: CSingleton<CConfMsgHandlerMgr>::m_pInstance" "" \
    "$undefined" "$hidden_listener"
# The module's own copies of the statics do not count.
run_case "the module named as a library" 2 "" "" "" "" "$no_export" "$module"
run_case "a file that is not there" 2 "" "" "" "" "$reference" /nonexistent/libhost.so
run_case "no file" 2 "" "" "" ""

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "check-host.sh: every case as expected"
