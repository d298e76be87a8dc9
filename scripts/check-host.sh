#!/bin/bash
# Checks that a host process gives liborvelControl.so what it binds to when the host loads
# it:
#
#   scripts/check-host.sh HOST [LIBRARY...]
#
# HOST is the host's executable, each LIBRARY a shared library of the host: one that
# defines some of the symbols below, or another module of the agent that uses the
# module's singletons (a listener module, say). Their symbol tables (nm, binutils: the
# full table where the file has one, the dynamic one always) are read for three faults:
#
# 1. A host function or static that no file defines. Together they must define
#      CSingleton<CConfig>::m_pInstance and CSingleton<COnlineClientConf>::m_pInstance
#      GetMsgTransmitInstance() and GetHttpInstance()
#      CConfig::GetClientVersion, GetUpdateVersion, GetMachineName, GetSysInfo, GetLocalIpList
#      COnlineClientConf::SetOnlineClientConf
#    A function defined nowhere fails the host's link ("undefined reference"), or, linked
#    with --allow-shlib-undefined or opened with dlopen, stops the process with "symbol
#    lookup error" at its first use (GetHttpInstance() at the first push).
# 2. One of those defined but not exported (absent from the dynamic symbol table). A host
#    that keeps the two statics to itself starts the module (Init returns true), but the
#    module reads its own copies, which stay null: its first machine-information reply
#    calls a CConfig getter on a null object. Link the host with -rdynamic (CMake:
#    ENABLE_EXPORTS ON) or with a dynamic list (-Wl,--dynamic-list=FILE) that names these
#    symbols; a host that opens the module with dlopen exports nothing without one of them.
# 3. A local copy, in any file, of a CSingleton<T> static that the module shares (T being
#    COrvelControl, CConfMsgHandlerMgr, CConfig or COnlineClientConf): code compiled with
#    -fvisibility=hidden gets one (type b or d in nm), and its GetInstance() reads it
#    instead of the process's; for CConfMsgHandlerMgr it stays null after Init. No link
#    option exports a hidden symbol: include singleton.h and the header of T at default
#    visibility (#pragma GCC visibility push(default) ... pop around the #include lines),
#    or compile that file at default visibility.
#
# Exits 0 when none of these is found, 1 naming each symbol (and for a local copy its file)
# otherwise, and 2 when the files cannot be read. liborvelControl.so itself is refused as a
# LIBRARY: its own copies of the statics are the ones that must not be used.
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
# The statics that the module shares with every other module of the process.
shared_statics=()
for type in COrvelControl CConfMsgHandlerMgr CConfig COnlineClientConf; do
    shared_statics+=("CSingleton<$type>::m_pInstance" "CSingleton<$type>::m_nRef")
done

# "TYPE<tab>NAME" per symbol, names demangled, without address.
typed() { sed -E 's/^[0-9a-f ]+ (.) /\1\t/'; }

exported=""  # defined in a dynamic symbol table: "NAME" per line
defined=""   # defined in any symbol table: "NAME" per line
local_copies=()
stripped=()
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
    if ! names=$(nm -D -C --defined-only "$file" 2>/dev/null); then
        echo "check-host.sh: $file has no dynamic symbol table" >&2
        exit 2
    fi
    exported+=$(typed <<<"$names" | cut -f2)$'\n'
    defined+=$(typed <<<"$names" | cut -f2)$'\n'
    # The full table; a stripped file has none, and its local copies cannot be seen.
    full=$(nm -C --defined-only "$file" 2>/dev/null | typed)
    if [ -z "$full" ]; then
        stripped+=("$file")
        continue
    fi
    defined+=$(cut -f2 <<<"$full")$'\n'
    for name in "${shared_statics[@]}"; do
        # Lower-case types are local symbols, but for u, v and w (unique and weak globals).
        if awk -F'\t' -v name="$name" '$2 == name && $1 ~ /^[a-z]$/ && $1 !~ /[uvw]/ { found = 1 }
                                       END { exit !found }' <<<"$full"; then
            local_copies+=("$file: $name")
        fi
    done
done

# has NAME LIST: LIST ("NAME" per line) holds NAME, or a name starting with NAME when NAME
# ends in "(".
has() {
    if [[ $1 == *"(" ]]; then
        awk -v prefix="$1" 'index($0, prefix) == 1 { found = 1 } END { exit !found }' <<<"$2"
    else
        awk -v name="$1" '$0 == name { found = 1 } END { exit !found }' <<<"$2"
    fi
}

undefined=()
unexported=()
for name in "${required[@]}"; do
    if has "$name" "$exported"; then
        continue
    elif has "$name" "$defined"; then
        unexported+=("$name")
    else
        undefined+=("$name")
    fi
done

for file in "${stripped[@]}"; do
    echo "check-host.sh: $file is stripped: only its dynamic symbols were read, so a local" \
         "copy of a singleton static in it cannot be seen"
done
if [ ${#undefined[@]} -eq 0 ] && [ ${#unexported[@]} -eq 0 ] && [ ${#local_copies[@]} -eq 0 ]; then
    echo "check-host.sh: all ${#required[@]} symbols that liborvelControl.so binds to are exported by $*,"
    echo "and no file has a copy of its own of a singleton static the module shares"
    exit 0
fi
if [ ${#undefined[@]} -ne 0 ]; then
    echo "check-host.sh: liborvelControl.so binds to symbols that $* do not define:"
    printf '  %s\n' "${undefined[@]}"
    echo "The host defines them: GetMsgTransmitInstance() (declared in msgTransmit.h),"
    echo "GetHttpInstance() (httpClient.h), the CConfig getters (config.h) and"
    echo "COnlineClientConf::SetOnlineClientConf (onlineClientConf.h). Without one, the host's"
    echo "link fails, or its process stops with \"symbol lookup error\" where the module first calls it."
fi
if [ ${#unexported[@]} -ne 0 ]; then
    echo "check-host.sh: liborvelControl.so binds to symbols that $* define but do not export:"
    printf '  %s\n' "${unexported[@]}"
    echo "Link the host with -rdynamic (CMake: ENABLE_EXPORTS ON) or a dynamic list naming these,"
    echo "and compile the code that uses CSingleton<CConfig> and CSingleton<COnlineClientConf>"
    echo "at default visibility (not -fvisibility=hidden)."
fi
if [ ${#local_copies[@]} -ne 0 ]; then
    echo "check-host.sh: local copies of singleton statics that liborvelControl.so shares:"
    printf '  %s\n' "${local_copies[@]}"
    echo "That file's CSingleton<T>::GetInstance() reads its own copy, not the process's. Code"
    echo "compiled with -fvisibility=hidden makes one, and no link option (nor a dynamic list)"
    echo "exports it: give CSingleton<T> and T default visibility in that file, by including"
    echo "singleton.h and the header of T between #pragma GCC visibility push(default) and"
    echo "#pragma GCC visibility pop, or compile the file at default visibility."
fi
exit 1
