#!/usr/bin/env bash
# Compares a host's header folders with the headers liborvelControl.so was built against:
#
#   check-contracts.sh [--pc PACKAGE] CONTRACT_DIR [ZUL_INCLUDE_DIR]
#
# CONTRACT_DIR is the folder of the host contract headers the host is built with
# (msgTransmit.h, httpClient.h, config.h, onlineClientConf.h, and the agent's singleton.h
# and confMsgHandler.h when the module took them), ZUL_INCLUDE_DIR that of its utility
# headers (zul*.h and the agent's sandbox header; default: CONTRACT_DIR). PACKAGE is the
# pkg-config package or .pc file (default: orvelControl, found through PKG_CONFIG_PATH),
# whose contract_sums record each header's SHA-256. The same comparison as find_package's
# with ORVEL_CONSUMER_CONTRACT_DIR and ORVEL_CONSUMER_ZUL_INCLUDE_DIR, for a host built
# with pkg-config; an installed tree holds this script as
# $(pkg-config --variable=contract_check orvelControl).
#
# Exits 0 when every header is the one the module was built against, 1 naming each header
# that differs or is missing, 2 when the package cannot be read.
set -uo pipefail

usage() {
    sed -n '4p' "$0" | sed 's/^# *//' >&2
    exit 2
}

package=orvelControl
if [ "${1:-}" = --pc ]; then
    [ $# -ge 2 ] || usage
    package=$2
    shift 2
fi
[ $# -ge 1 ] && [ $# -le 2 ] || usage
case $1 in -h | --help) usage ;; esac
contract_dir=$1
zul_dir=${2:-$1}

for tool in pkg-config sha256sum; do
    if ! command -v "$tool" >/dev/null; then
        echo "check-contracts.sh: $tool is missing" >&2
        exit 2
    fi
done
for dir in "$contract_dir" "$zul_dir"; do
    if [ ! -d "$dir" ]; then
        echo "check-contracts.sh: no such folder: $dir" >&2
        exit 2
    fi
done
if ! sums=$(pkg-config --variable=contract_sums "$package" 2>&1) || [ -z "$sums" ]; then
    echo "check-contracts.sh: $package records no contract_sums (a .pc file of a module" \
         "older than this script?): ${sums:-empty}" >&2
    exit 2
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
