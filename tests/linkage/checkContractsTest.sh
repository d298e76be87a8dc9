#!/usr/bin/env bash
# Runs the installed check-contracts.sh over a table of cases:
#   checkContractsTest.sh CMAKE BUILD_DIR SOURCE_DIR WORK_DIR
# It installs BUILD_DIR into WORK_DIR/prefix and compares this tree's contract and utility
# headers (SOURCE_DIR/standins/contracts, SOURCE_DIR/standins/zulUtil/include) with the install's record.
# pkg-config is kept from finding any orvelControl of the machine, so that the script must
# find the .pc file of its own install, or be given one. Each case gives the exit code
# expected and a text the output must hold.
set -uo pipefail

cmake=$1
build_dir=$2
source_dir=$3
work=$4
failures=0

rm -rf "$work"
mkdir -p "$work"
if ! out=$("$cmake" --install "$build_dir" --prefix "$work/prefix" 2>&1); then
    echo "FAIL: install of $build_dir: $out"
    exit 1
fi
# Wherever the install puts them.
script=$(find "$work/prefix" -name check-contracts.sh -type f | head -n 1)
pc_file=$(find "$work/prefix" -name orvelControl.pc -type f | head -n 1)
if [ -z "$script" ] || [ -z "$pc_file" ]; then
    echo "FAIL: the install holds no check-contracts.sh or orvelControl.pc"
    exit 1
fi

contracts=$source_dir/standins/contracts
zul=$source_dir/standins/zulUtil/include
changed_zul=$work/changedZul
cp -r "$zul" "$changed_zul"
echo "// a member more" >>"$changed_zul/zulMutexUtil.h"
alone=$work/alone/check-contracts.sh
mkdir -p "$(dirname "$alone")"
cp "$script" "$alone"
# Beside a copy of the script, a .pc file of another install: its contract_check names
# another script, so this copy must not take it.
mkdir -p "$work/alone/lib/pkgconfig"
sed 's|^contract_check=.*|contract_check=/elsewhere/check-contracts.sh|' "$pc_file" \
    >"$work/alone/lib/pkgconfig/orvelControl.pc"

# run_case NAME EXIT TEXT [PKG_CONFIG_PATH=...] -- SCRIPT ARG...
run_case() {
    local name=$1 want_exit=$2 text=$3 pc_path="" output status
    shift 3
    if [ "$1" != -- ]; then
        pc_path=$1
        shift
    fi
    shift
    output=$(env -u PKG_CONFIG_PATH PKG_CONFIG_LIBDIR="$work/none" \
                 ${pc_path:+PKG_CONFIG_PATH="$pc_path"} bash "$@" 2>&1)
    status=$?
    if [ "$status" -ne "$want_exit" ] || ! grep -qF -- "$text" <<<"$output"; then
        echo "FAIL [$name]: exit $status, expected $want_exit with \"$text\" in the output:"
        echo "$output"
        failures=$((failures + 1))
    fi
}

run_case "installed, finds its own .pc file" 0 "headers are those liborvelControl.so was built against" \
    -- "$script" "$contracts" "$zul"
run_case "installed, a changed utility header" 1 "$changed_zul/zulMutexUtil.h: differs" \
    -- "$script" "$contracts" "$changed_zul"
run_case "installed, a contract folder without the headers" 1 "$zul/config.h: missing" \
    -- "$script" "$zul" "$zul"
run_case "out of the install, no .pc file to be found" 2 "found no orvelControl.pc: pkg-config finds no package orvelControl" \
    -- "$alone" "$contracts" "$zul"
run_case "out of the install, --pc FILE" 0 "headers are those liborvelControl.so was built against" \
    -- "$alone" --pc "$pc_file" "$contracts" "$zul"
run_case "out of the install, --pc NAME through PKG_CONFIG_PATH" 0 "headers are those" \
    "$(dirname "$pc_file")" -- "$alone" --pc orvelControl "$contracts" "$zul"
run_case "out of the install, found through PKG_CONFIG_PATH" 1 "zulMutexUtil.h: differs" \
    "$(dirname "$pc_file")" -- "$alone" "$contracts" "$changed_zul"
run_case "--pc FILE that does not exist" 2 "no such .pc file: $work/none.pc" \
    -- "$script" --pc "$work/none.pc" "$contracts" "$zul"
run_case "--pc NAME that pkg-config does not find" 2 "pkg-config finds no package orvelNone" \
    -- "$script" --pc orvelNone "$contracts" "$zul"
run_case "usage" 2 "check-contracts.sh [--pc FILE|NAME] CONTRACT_DIR [ZUL_INCLUDE_DIR]" \
    -- "$script"

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
