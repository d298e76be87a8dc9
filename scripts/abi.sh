#!/usr/bin/env bash
# The binary interface that hosts compile against, recorded with libabigail.
#
#   scripts/abi.sh refresh       builds the library as stage 1 of the test command does (g++,
#                                RelWithDebInfo, the preset default in build/default/), rewrites
#                                the baseline abi/liborvelControl.abi from it, with the version
#                                it was taken at, after printing how the new interface differs
#                                from the old baseline
#   scripts/abi.sh check LIB [VERSION]
#                                compares the library LIB with the baseline, VERSION (the
#                                project's) with the baseline's version, and LIB's SONAME with
#                                VERSION's major number (ctest's abi_baseline)
#   scripts/abi.sh dump LIB OUT  writes the ABI record of LIB to OUT
#
# The record holds the functions and variables of COrvelControl, CSingleton<T>,
# CConfMsgHandlerMgr, IConfMsgHandler and IProtocolHandler (abi/publicInterface.suppr) and
# every type declared in the installed headers (include/, standins/contracts/, standins/zulUtil/include/),
# reachable from those functions or not, with its layout, size and virtual table. check
# fails on any change that a host built against the baseline would notice: a changed size,
# member, offset, base, virtual table or signature, or a removed function or variable.
# Added functions and variables keep old hosts working and pass. A library that cannot be
# compared with a g++ RelWithDebInfo build (no debug information, another compiler,
# sanitizers, another optimisation level) is skipped with exit code 77, as are machines
# without abigail-tools.
#
# The version rule: abi/liborvelControl.version holds the project version (CMakeLists.txt's
# project(VERSION)) that the baseline was taken at, and check fails whenever the two differ,
# so that a version change and the baseline's refresh go into the same commit. A change that
# check reports breaks every host built against the old headers; refresh records one only
# when the major number is above the baseline's, and never a version below the baseline's.
# The SONAME is liborvelControl.so.<major>, so that a host built against one major version
# never loads another: check fails when the library's is not that of VERSION.
#
# ORVEL_JOBS sets the build parallelism of refresh (default: nproc).
set -uo pipefail
caller=$PWD
cd "$(dirname "$0")/.." || exit 1

baseline=abi/liborvelControl.abi
baseline_version=abi/liborvelControl.version
suppressions=abi/publicInterface.suppr
skip=77
# The folders of the installed headers: the public ones and this tree's contracts (the
# utility library's headers beside its stand-in).
headers=(include standins/contracts standins/zulUtil/include)

# Kept the same for the baseline and for every library compared with it, so that the two
# records differ only where the interface does. Short locations keep the record free of the
# checkout's path; the file names are what ties a type to a public header.
abidw_args=(--load-all-types --type-id-style hash --no-corpus-path --no-comp-dir-path
            --short-locs --no-elf-needed --suppressions "$suppressions")
for dir in "${headers[@]}"; do
    abidw_args+=(--headers-dir "$dir")
done
# The report names each changed type once, with the functions it affects; types not
# declared in the installed headers are left out of it, but a change of theirs that moves a
# public class's member is reported on that class. Added functions and variables are
# compatible; symbols without debug information are no host's concern.
abidiff_args=(--leaf-changes-only --impacted-interfaces --non-reachable-types --no-added-syms
              --no-unreferenced-symbols --suppressions "$suppressions")
for dir in "${headers[@]}"; do
    abidiff_args+=(--headers-dir1 "$dir" --headers-dir2 "$dir")
done

usage() {
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

# The version the baseline was taken at; empty when none is recorded.
recorded_version() {
    [ -f "$baseline_version" ] && tr -d ' \n' <"$baseline_version"
}

# version_key X.Y.Z: a number that orders versions as their parts do.
version_key() {
    local major minor patch
    IFS=. read -r major minor patch <<<"$1"
    echo $(((10#${major:-0} * 1000 + 10#${minor:-0}) * 1000 + 10#${patch:-0}))
}

# Fails, saying why, when the project's version VERSION is not the baseline's.
same_version() {
    local version=$1 recorded
    recorded=$(recorded_version)
    if [ "$version" != "$recorded" ]; then
        echo "the project's version is $version, but the baseline was taken at" \
             "${recorded:-no recorded version} ($baseline_version):"
        echo "a version change goes with a new baseline in the same commit: run scripts/abi.sh refresh"
        return 1
    fi
}

# Fails, saying why, when the SONAME of LIB is not the one the major number of VERSION gives.
same_soname() {
    local lib=$1 version=$2 soname want
    soname=$(readelf -dW "$lib" 2>/dev/null | sed -nE 's/.*\(SONAME\).*\[(.*)\]$/\1/p')
    want=liborvelControl.so.${version%%.*}
    if [ "$soname" != "$want" ]; then
        echo "$lib has the SONAME ${soname:-none}, but the project's major version" \
             "${version%%.*} gives $want: the SONAME is set from project(VERSION)'s major"
        echo "number (CMakeLists.txt, SOVERSION), so that a host never loads another major version"
        return 1
    fi
}

have_tools() {
    command -v abidw >/dev/null && command -v abidiff >/dev/null
}

# Sets why_not and fails when LIB cannot stand for the g++ RelWithDebInfo build: each
# compilation unit's DW_AT_producer names the compiler and its options.
comparable() {
    local lib=$1 producers
    producers=$(readelf --debug-dump=info "$lib" 2>/dev/null | grep -o 'DW_AT_producer.*' |
                    sed 's/^[^:]*: ([^)]*): //; s/^DW_AT_producer *: //' | sort -u)
    if [ -z "$producers" ]; then
        why_not="$lib has no debug information (a Release build?)"
        return 1
    fi
    if grep -qv '^GNU C++' <<<"$producers"; then
        why_not="$lib was not built by g++: $(grep -v '^GNU C++' <<<"$producers" | head -1)"
        return 1
    fi
    if grep -q -- '-fsanitize' <<<"$producers"; then
        why_not="$lib was built with sanitizers"
        return 1
    fi
    if grep -qv -- ' -O2\b' <<<"$producers"; then
        why_not="$lib was not built with -O2 (RelWithDebInfo)"
        return 1
    fi
    return 0
}

dump() {
    abidw "${abidw_args[@]}" --out-file "$2" "$1"
}

# The path $1, given from the caller's folder, from the repository's root.
from_caller() {
    case $1 in
        /*) echo "$1" ;;
        *) echo "$caller/$1" ;;
    esac
}

# compare OLD NEW: prints abidiff's report and returns its exit code.
compare() {
    abidiff "${abidiff_args[@]}" "$1" "$2"
}

# explain STATUS: what an abidiff exit code means for hosts.
explain() {
    local status=$1
    if [ $((status & 1)) -ne 0 ]; then
        echo "abidiff failed (exit code $status)"
    elif [ $((status & 4)) -ne 0 ]; then
        echo "The interface that hosts compile against has changed (abidiff exit code $status);"
        echo "the report above names each changed class or function. A host built against"
        echo "the old headers would misuse this library. If the change is deliberate, raise the"
        echo "major version in CMakeLists.txt's project(VERSION) and run: scripts/abi.sh refresh"
    fi
}

check() {
    local lib=$1 version=$2 work status
    [ -f "$lib" ] || { echo "no such library: $lib"; return 1; }
    [ -f "$baseline" ] || { echo "no baseline $baseline: run scripts/abi.sh refresh"; return 1; }
    # The version and the SONAME are compared in every build, comparable or not: they do not
    # depend on one. Both are told when both are wrong.
    if [ -n "$version" ]; then
        status=0
        same_soname "$lib" "$version" || status=1
        same_version "$version" || status=1
        [ $status -eq 0 ] || return 1
    fi
    if ! have_tools; then
        echo "SKIP: abidw and abidiff are missing (abigail-tools; scripts/deps.sh installs it)"
        return $skip
    fi
    if ! comparable "$lib"; then
        echo "SKIP: $why_not; the baseline is compared with the g++ RelWithDebInfo build"
        return $skip
    fi
    work=$(mktemp -d) || return 1
    if ! dump "$lib" "$work/current.abi"; then
        rm -rf "$work"
        echo "abidw could not read $lib"
        return 1
    fi
    compare "$baseline" "$work/current.abi"
    status=$?
    rm -rf "$work"
    if [ $status -eq 0 ]; then
        echo "the public classes' ABI matches $baseline${version:+, taken at version $version}"
        return 0
    fi
    explain $status
    return 1
}

refresh() {
    local build=build/default lib work status=0 version recorded
    have_tools || { echo "abidw and abidiff are missing: run scripts/deps.sh"; return 1; }
    # The same build as stage 1 of the test command.
    cmake --preset default >/dev/null &&
        cmake --build --preset default -j "${ORVEL_JOBS:-$(nproc)}" --target orvelControl || return 1
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt"; return 1; }
    recorded=$(recorded_version)
    if [ -n "$recorded" ] && [ "$(version_key "$version")" -lt "$(version_key "$recorded")" ]; then
        echo "the project's version $version is below the baseline's, $recorded: the version"
        echo "never goes back"
        return 1
    fi
    lib=$build/lib/liborvelControl.so
    if ! comparable "$lib"; then
        echo "cannot take the baseline from this build: $why_not"
        return 1
    fi
    work=$(mktemp -d) || return 1
    dump "$lib" "$work/new.abi" || { rm -rf "$work"; return 1; }
    if [ -f "$baseline" ]; then
        compare "$baseline" "$work/new.abi"
        status=$?
        if [ $((status & 1)) -ne 0 ]; then
            rm -rf "$work"
            explain $status
            return 1
        fi
        if [ $((status & 4)) -ne 0 ] &&
            [ "${version%%.*}" -le "${recorded%%.*}" ] 2>/dev/null; then
            rm -rf "$work"
            echo "The interface that hosts compile against has changed (the report above), but"
            echo "the major number stayed: the project's version is $version, the baseline was"
            echo "taken at $recorded. Every host must be rebuilt for this change, so raise the"
            echo "major number of CMakeLists.txt's project(VERSION) and run this again. The"
            echo "baseline is left as it was."
            return 1
        fi
    fi
    mv "$work/new.abi" "$baseline"
    echo "$version" >"$baseline_version"
    rm -rf "$work"
    if [ $((status & 4)) -ne 0 ]; then
        echo "$baseline now records the changes above, at version $version: hosts built"
        echo "against the old headers must be rebuilt against the new ones."
    elif [ "$version" != "$recorded" ]; then
        echo "$baseline written at version $version (was ${recorded:-not recorded}); the"
        echo "interface is the same as before or only extended"
    else
        echo "$baseline written; the interface is the same as before or only extended"
    fi
}

case ${1:-} in
    refresh) [ $# -eq 1 ] || usage; refresh ;;
    check) [ $# -eq 2 ] || [ $# -eq 3 ] || usage; check "$(from_caller "$2")" "${3:-}" ;;
    dump) [ $# -eq 3 ] || usage; dump "$(from_caller "$2")" "$(from_caller "$3")" ;;
    *) usage ;;
esac
