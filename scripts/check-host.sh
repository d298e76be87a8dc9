#!/usr/bin/env bash
# Checks that a host process exports what liborvelControl.so binds to when the host loads
# it:
#
#   scripts/check-host.sh HOST [LIBRARY...]
#
# HOST is the host's executable, each LIBRARY a shared library of the host that defines
# some of these symbols. Their dynamic symbol tables (nm -D, binutils) together must
# define:
#   CSingleton<CConfig>::m_pInstance and CSingleton<COnlineClientConf>::m_pInstance
#   GetMsgTransmitInstance() and GetHttpInstance()
#   CConfig::GetClientVersion, GetUpdateVersion, GetMachineName, GetSysInfo, GetLocalIpList
#   COnlineClientConf::SetOnlineClientConf
# A host that keeps the two statics to itself starts the module (Init returns true), but
# the module reads its own copies of them, which stay null: its first machine-information
# reply calls a CConfig getter on a null object. Link the host with -rdynamic (CMake:
# ENABLE_EXPORTS ON) or with a dynamic list (-Wl,--dynamic-list=FILE) that names these
# symbols; a host that opens the module with dlopen exports nothing without one of them.
# Code compiled with -fvisibility=hidden hides the statics whatever the link says: compile
# the files that use CSingleton<CConfig> and CSingleton<COnlineClientConf> at default
# visibility.
#
# Exits 0 when every symbol is exported, 1 naming each one that is not, and 2 when the
# files cannot be read. liborvelControl.so itself is refused as a LIBRARY: its own copies
# of the statics are the ones that must not be used.
set -uo pipefail

usage() {
    sed -n '5p' "$0" | sed 's/^# *//' >&2
    exit 2
}
[ $# -ge 1 ] || usage
case $1 in -h | --help) usage ;; esac

if ! command -v nm >/dev/null || ! command -v readelf >/dev/null; then
    echo "check-host.sh: nm and readelf are missing (binutils; scripts/deps.sh installs it)" >&2
    exit 2
fi

# What the module binds to: exact names, or a name ending in "(" for a function of any
# parameter list (the agent's declarations spell the types).
required=(
    'CSingleton<CConfig>::m_pInstance'
    'CSingleton<COnlineClientConf>::m_pInstance'
    'GetMsgTransmitInstance()'
    'GetHttpInstance()'
    'CConfig::GetClientVersion('
    'CConfig::GetUpdateVersion('
    'CConfig::GetMachineName('
    'CConfig::GetSysInfo('
    'CConfig::GetLocalIpList('
    'COnlineClientConf::SetOnlineClientConf('
)

exported=""
for file in "$@"; do
    if [ ! -f "$file" ]; then
        echo "check-host.sh: no such file: $file" >&2
        exit 2
    fi
    if ! dynamic=$(readelf -d "$file" 2>/dev/null); then
        echo "check-host.sh: not an ELF file: $file" >&2
        exit 2
    fi
    if grep -q 'Library soname: \[liborvelControl\.so' <<<"$dynamic"; then
        echo "check-host.sh: $file is the module itself; name the host's own files" >&2
        exit 2
    fi
    # One demangled name per line, without address and type.
    if ! names=$(nm -D -C --defined-only "$file" 2>/dev/null); then
        echo "check-host.sh: $file has no dynamic symbol table" >&2
        exit 2
    fi
    exported+=$(sed -E 's/^[0-9a-f ]+ . //' <<<"$names")$'\n'
done

missing=()
for name in "${required[@]}"; do
    if [[ $name == *"(" ]]; then
        found=$(awk -v prefix="$name" 'index($0, prefix) == 1 { print; exit }' <<<"$exported")
    else
        found=$(awk -v name="$name" '$0 == name { print; exit }' <<<"$exported")
    fi
    [ -n "$found" ] || missing+=("$name")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "check-host.sh: all ${#required[@]} symbols that liborvelControl.so binds to are exported by $*"
    exit 0
fi
echo "check-host.sh: liborvelControl.so binds to symbols that $* do not export:"
for name in "${missing[@]}"; do
    echo "  $name"
done
echo "Link the host with -rdynamic (CMake: ENABLE_EXPORTS ON) or a dynamic list naming these,"
echo "and compile the code that uses CSingleton<CConfig> and CSingleton<COnlineClientConf>"
echo "at default visibility (not -fvisibility=hidden)."
exit 1
