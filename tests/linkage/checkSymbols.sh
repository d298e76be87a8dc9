#!/usr/bin/env bash
# Checks the binary contract of the built files:
#   checkSymbols.sh liborvelControl.so libzulUtil.so.1 host-executable [file...]
# The control module exports the CSingleton<T> statics and functions as weak or unique
# definitions and reaches the statics through the dynamic symbol, leaves every host
# function undefined for the host to supply, and needs the utility library by its SONAME;
# the host exports the statics the module binds to. The module exports the logger's
# static and nothing of RapidJSON. The run paths of all the files, the further ones
# included, have no entry that the loader would take relative to the current directory.
set -uo pipefail

lib=$1
zul=$2
host=$3
shift 3
more=("$@")
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# "TYPE<tab>NAME" per dynamic symbol, names demangled.
symbols() { nm -D -C "$@" | sed -E 's/^[0-9a-f ]{16} (.) /\1\t/'; }

lib_defined=$(symbols --defined-only "$lib")
lib_undefined=$(symbols --undefined-only "$lib")
host_defined=$(symbols --defined-only "$host")

# The symbol named exactly $2 is in list $1 with a type among $3.
has_symbol() {
    awk -F'\t' -v name="$2" -v types="$3" \
        '$2 == name && index(types, $1) { found = 1 } END { exit !found }' <<<"$1"
}

# Some symbol whose name starts with $2 is in list $1.
has_prefix() {
    awk -F'\t' -v prefix="$2" 'index($2, prefix) == 1 { found = 1 } END { exit !found }' <<<"$1"
}

# -- the singleton template: weak or unique, exported --
singleton_symbols=(
    "CSingleton<COrvelControl>::m_pInstance"
    "CSingleton<COrvelControl>::m_nRef"
    "CSingleton<COrvelControl>::CSingleton()"
    "CSingleton<COrvelControl>::~CSingleton()"
    "CSingleton<COrvelControl>::GetInstance()"
    "CSingleton<CConfMsgHandlerMgr>::m_pInstance"
    "CSingleton<CConfMsgHandlerMgr>::m_nRef"
    "CSingleton<CConfMsgHandlerMgr>::CSingleton()"
    "CSingleton<CConfMsgHandlerMgr>::~CSingleton()"
    "CSingleton<CConfMsgHandlerMgr>::GetInstance()"
    "CSingleton<CConfMsgHandlerMgr>::NewInstance()"
    "CSingleton<CConfMsgHandlerMgr>::RemoveInstance()"
    "CSingleton<CConfig>::m_pInstance"
    "CSingleton<CConfig>::GetInstance()"
    "CSingleton<COnlineClientConf>::m_pInstance"
    "CSingleton<COnlineClientConf>::GetInstance()"
)
for symbol in "${singleton_symbols[@]}"; do
    has_symbol "$lib_defined" "$symbol" "VWu" ||
        fail "$lib does not export $symbol as a weak or unique definition"
done

# Every use of an instance pointer goes through the GOT, bound at load time; a module-
# private access would leave the host's pointer unseen.
relocations=$(readelf -rW -C "$lib")
for type in COrvelControl CConfMsgHandlerMgr CConfig COnlineClientConf; do
    grep -qE "R_X86_64_(GLOB_DAT|64) +[0-9a-f]+ CSingleton<$type>::m_pInstance " <<<"$relocations" ||
        fail "$lib reaches CSingleton<$type>::m_pInstance without a dynamic relocation"
done
lib_dynamic=$(readelf -dW "$lib")
grep -qE "\(SYMBOLIC\)|\(FLAGS\).*SYMBOLIC" <<<"$lib_dynamic" &&
    fail "$lib is linked -Bsymbolic: the host could not interpose its statics"

# The module binds its own functions inside itself, but not the template's: a call to a
# CSingleton<T> function goes through the PLT, so that the process runs one set of them,
# whichever module's copy the dynamic linker chose.
local_calls=$(objdump -d -C --no-show-raw-insn "$lib" |
    grep -E '(call|jmp) +[0-9a-f]+ <CSingleton<' | grep -vE '@plt>|\+0x[0-9a-f]+>')
[ -z "$local_calls" ] ||
    fail "$lib calls CSingleton functions bound inside itself:"$'\n'"$local_calls"

# -- the logger's accessor and its function-local static: one logger per process --
has_symbol "$lib_defined" "zul::CLogMessage::GetInstance()" "VWu" ||
    fail "$lib does not export the logger's accessor as a weak or unique definition"
awk -F'\t' 'index($2, "zul::CLogMessage::GetInstance()::") == 1 && index("VWu", $1) { found = 1 }
             END { exit !found }' <<<"$lib_defined" ||
    fail "$lib does not export the logger's static as a weak or unique definition"

# -- RapidJSON stays inside the module --
# A host with a RapidJSON of its own exports its copies; any RapidJSON function, template
# instance or table the module exported (or took RapidJSON types in) would be bound to
# the host's copy, which may be configured differently.
exported_json=$(nm -D --defined-only "$lib" | grep -i rapidjson)
[ -z "$exported_json" ] ||
    fail "$lib exports RapidJSON symbols:"$'\n'"$(c++filt <<<"$exported_json")"

# -- the host's functions stay undefined --
host_functions=(
    "GetMsgTransmitInstance("
    "GetHttpInstance("
    "CConfig::GetClientVersion("
    "CConfig::GetUpdateVersion("
    "CConfig::GetMachineName("
    "CConfig::GetSysInfo("
    "CConfig::GetLocalIpList("
    "COnlineClientConf::SetOnlineClientConf("
)
for prefix in "${host_functions[@]}"; do
    has_prefix "$lib_undefined" "$prefix" || fail "$lib does not leave ${prefix}...) undefined"
    has_prefix "$lib_defined" "$prefix" && fail "$lib defines ${prefix}...) itself"
    has_prefix "$host_defined" "$prefix" || fail "$host does not export ${prefix}...)"
done

# -- the host exports the statics the module binds to --
for type in CConfig COnlineClientConf; do
    has_symbol "$host_defined" "CSingleton<$type>::m_pInstance" "VWuBD" ||
        fail "$host does not export CSingleton<$type>::m_pInstance"
done

# The host exports all its symbols (ENABLE_EXPORTS), not only those the linker saw a
# library on its command line use, so a module loaded later with dlopen binds to them too.
has_symbol "$host_defined" "main" "T" || fail "$host does not export its symbols wholesale"

# -- the utility library by name --
grep -qE "\(NEEDED\) +Shared library: \[libzulUtil\.so\.1\]" <<<"$lib_dynamic" ||
    fail "$lib does not need libzulUtil.so.1 by name"
[ "$(basename "$zul")" = "libzulUtil.so.1" ] || fail "the utility library is $(basename "$zul")"
grep -qF "Library soname: [libzulUtil.so.1]" <<<"$(readelf -dW "$zul")" ||
    fail "$zul has no SONAME libzulUtil.so.1"

# -- run paths: every entry absolute or relative to the file itself --
# An empty entry (as in "dir:") or a relative one makes the loader search the current
# directory, so a library dropped there would be loaded.
for file in "$lib" "$zul" "$host" "${more[@]}"; do
    while IFS= read -r path; do
        IFS=: read -ra entries <<<"$path"
        [[ "$path" == *: || "$path" == :* || "$path" == *::* ]] && entries+=("")
        for entry in "${entries[@]}"; do
            # shellcheck disable=SC2016 # the literal text $ORIGIN, which the loader expands
            [[ "$entry" == /* || "$entry" == '$ORIGIN' || "$entry" == '$ORIGIN/'* ]] ||
                fail "$file has the run path entry '$entry' in [$path]"
        done
    done < <(readelf -dW "$file" | sed -nE 's/.*\((RUN)?PATH\).*\[(.*)\]$/\2/p')
done

if [ "$failures" -ne 0 ]; then
    echo "$failures linkage check(s) failed"
    exit 1
fi
echo "linkage checks passed: $lib, $zul, $host"
