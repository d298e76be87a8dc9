#!/bin/bash
# Compares a host's header folders with the headers liborvelControl.so was built against:
#
#   check-contracts.sh [--pc FILE|NAME] CONTRACT_DIR [ZUL_INCLUDE_DIR]
#
# CONTRACT_DIR is the folder of the host contract headers the host is built with
# (msgTransmit.h, httpClient.h, config.h, onlineClientConf.h, and the agent's singleton.h
# and confMsgHandler.h when the module took them), ZUL_INCLUDE_DIR that of its utility
# headers (zul*.h and the agent's sandbox header; default: CONTRACT_DIR). The module's .pc
# file records each header's SHA-256 as contract_sums. --pc names it, as a file (FILE,
# ending in .pc) or as a package that pkg-config finds (NAME). Without --pc the script takes
# the package orvelControl as pkg-config finds it (PKG_CONFIG_PATH), and else the
# orvelControl.pc of the install that holds this script: the one below a folder above the
# script whose contract_check names this very script, wherever the install put the two.
# The same comparison as find_package's with ORVEL_CONSUMER_CONTRACT_DIR and
# ORVEL_CONSUMER_ZUL_INCLUDE_DIR, for a host built with pkg-config; an installed tree holds
# this script as $(pkg-config --variable=contract_check orvelControl).
#
# Exits 0 when every header is the one the module was built against, 1 naming each header
# that differs or is missing, 2 when no .pc file can be read.
set -uo pipefail

usage() {
    sed -n '4p' "$0" | sed 's/^# *//' >&2
    exit 2
}

fail() {
    echo "check-contracts.sh: $*" >&2
    exit 2
}

package=
if [ "${1:-}" = --pc ]; then
    [ $# -ge 2 ] || usage
    package=$2
    shift 2
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    usage
fi
case $1 in -h | --help) usage ;; esac
contract_dir=$1
zul_dir=${2:-$1}

# The .pc file's own variables alone: a package it requires (the stand-ins', the agent's)
# need not be installed for its record to be read.
pc() {
    pkg-config --maximum-traverse-depth=1 "$@"
}
for tool in pkg-config sha256sum; do
    command -v "$tool" >/dev/null || fail "$tool is missing (Debian: apt-get install ${tool/sha256sum/coreutils})"
done
for dir in "$contract_dir" "$zul_dir"; do
    [ -d "$dir" ] || fail "no such folder: $dir"
done

# Sets found to the orvelControl.pc of the install that holds this script, and searched to
# the folders looked in, for the message when there is none. An install puts the .pc file in
# LIBDIR/pkgconfig (lib/, lib64/ or a multiarch lib/TRIPLET/) or share/pkgconfig below its
# prefix, and the script a few folders below that prefix; a candidate counts only when its
# contract_check is this script, so a stray .pc file of another install is never taken.
found=
searched=
pc_beside_script() {
    local self dir candidate check _
    self=$(readlink -f "$0") || return 1
    dir=$(dirname "$self")
    for _ in 1 2 3 4; do
        dir=$(dirname "$dir")
        searched+=" $dir"
        for candidate in "$dir"/lib*/pkgconfig/orvelControl.pc "$dir"/lib/*/pkgconfig/orvelControl.pc \
                         "$dir"/share/pkgconfig/orvelControl.pc; do
            [ -f "$candidate" ] || continue
            check=$(pc --variable=contract_check "$candidate" 2>/dev/null) || continue
            if [ -n "$check" ] && [ "$(readlink -f "$check")" = "$self" ]; then
                found=$candidate
                return 0
            fi
        done
        [ "$dir" = / ] && break
    done
    return 1
}

if [ -n "$package" ]; then
    case $package in
        *.pc) [ -f "$package" ] || fail "no such .pc file: $package" ;;
        *) pc --exists "$package" 2>/dev/null ||
               fail "pkg-config finds no package $package" \
                    "(PKG_CONFIG_PATH: ${PKG_CONFIG_PATH:-unset}); name its .pc file with --pc FILE" ;;
    esac
elif pc --exists orvelControl 2>/dev/null; then
    package=orvelControl
elif pc_beside_script; then
    package=$found
else
    fail "found no orvelControl.pc: pkg-config finds no package orvelControl" \
         "(PKG_CONFIG_PATH: ${PKG_CONFIG_PATH:-unset}), and no .pc file whose contract_check" \
         "is this script lies in lib*/pkgconfig, lib/*/pkgconfig or share/pkgconfig below" \
         "${searched# }; set PKG_CONFIG_PATH to the folder of the module's .pc file, or name" \
         "it with --pc FILE"
fi
if ! sums=$(pc --variable=contract_sums "$package" 2>&1) || [ -z "$sums" ]; then
    fail "$package records no contract_sums (a .pc file of a module older than this" \
         "script?): ${sums:-empty}"
fi

checked=0
problems=()
for item in $sums; do
    entry=${item%=*}
    want=${item##*=}
    case $entry in
        contract/*) file=$contract_dir/${entry#contract/} ;;
        zul/*) file=$zul_dir/${entry#zul/} ;;
        *)
            echo "check-contracts.sh: $package records an unknown header entry: $entry" >&2
            exit 2
            ;;
    esac
    checked=$((checked + 1))
    if [ ! -f "$file" ]; then
        problems+=("$file: missing")
        continue
    fi
    have=$(sha256sum <"$file")
    have=${have%% *}  # sha256sum ends its line with "  -" for standard input
    [ "$have" = "$want" ] || problems+=("$file: differs")
done

if [ ${#problems[@]} -eq 0 ]; then
    echo "check-contracts.sh: all $checked headers are those liborvelControl.so was built against"
    exit 0
fi
echo "check-contracts.sh: the host's headers are not those liborvelControl.so was built against:"
for problem in "${problems[@]}"; do
    echo "  $problem"
done
echo "Rebuild the module against the host's headers (ORVEL_HOST_CONTRACT_DIR, ORVEL_ZUL_INCLUDE_DIR),"
echo "or build the host with the headers the module was built with."
exit 1
