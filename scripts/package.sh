#!/bin/bash
# Builds the Debian packages of the module from debian/, with dpkg-buildpackage on a copy
# of this tree:
#
#   scripts/package.sh [OUTDIR] [OPTION...]
#
# Without options: the evaluation set, built against this tree's stand-in contracts:
# liborvelcontrol2 (the library), liborvelcontrol-dev (public headers, CMake and
# pkg-config files, check scripts), orvel-host (the reference host),
# orvelcontrol-standin-zulutil (the stand-in libzulUtil.so.1) and orvelcontrol-standin-dev
# (the stand-in contract and utility headers), each with its -dbgsym package. With the
# agent's contracts (the options of the build):
#
#   -DORVEL_HOST_CONTRACT_DIR=DIR -DORVEL_ZUL_INCLUDE_DIR=DIR -DORVEL_ZUL_LIBRARY=FILE
#   -DORVEL_ZUL_SANDBOX_HEADER=NAME -DORVEL_PC_REQUIRES=PKG
#   -DORVEL_DEB_ZUL_PACKAGE=NAME (or --zul-package NAME)  the agent's package of
#       libzulUtil.so.1, needed when no installed package holds the library
#
# only liborvelcontrol2 and liborvelcontrol-dev, which hold none of the agent's files. The
# packages, .changes and .buildinfo go to OUTDIR (default build-package/debs), replacing
# those of an earlier run; the build runs in ORVEL_PACKAGE_BUILD_DIR (default
# build-package), emptied first, so that nothing of an earlier run's options is carried
# over. The time of every file is debian/changelog's (or SOURCE_DATE_EPOCH's when set).
# lintian -I checks the .changes: any error, warning or hardening tag fails the command.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
top=$PWD

# absolute PATH: PATH taken from the caller's folder.
absolute() {
    case $1 in
        /*) printf '%s' "$1" ;;
        *) printf '%s' "$caller/$1" ;;
    esac
}

out=$top/build-package/debs
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    out=$(absolute "$1")
    shift
fi
build=$(absolute "${ORVEL_PACKAGE_BUILD_DIR:-$top/build-package}")
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

cmake_options=()
zul_package=
agent=0
while [ $# -gt 0 ]; do
    case $1 in
        --zul-package)
            [ $# -ge 2 ] || { echo "package.sh: --zul-package needs a package name" >&2; exit 2; }
            zul_package=$2
            shift
            ;;
        -DORVEL_DEB_ZUL_PACKAGE=*) zul_package=${1#*=} ;;
        -DORVEL_HOST_CONTRACT_DIR=* | -DORVEL_ZUL_INCLUDE_DIR=* | -DORVEL_ZUL_LIBRARY=*)
            name=${1%%=*}
            value=${1#*=}
            if [ -n "$value" ]; then
                value=$(absolute "$value")
            fi
            case $1 in -DORVEL_HOST_CONTRACT_DIR=?*) agent=1 ;; esac
            cmake_options+=("$name=$value")
            ;;
        -D*) cmake_options+=("$1") ;;
        *)
            echo "package.sh: unknown argument '$1' (usage: scripts/package.sh [OUTDIR] [-DOPTION=VALUE...] [--zul-package NAME])" >&2
            exit 2
            ;;
    esac
    shift
done
for option in "${cmake_options[@]}"; do
    case $option in
        *' '*)
            echo "package.sh: '$option': paths with spaces cannot be passed to debian/rules" >&2
            exit 2
            ;;
    esac
done
if [ -n "$zul_package" ] && [ $agent -eq 0 ]; then
    echo "package.sh: the agent's utility package goes with -DORVEL_HOST_CONTRACT_DIR" >&2
    exit 2
fi

# ---- the tools, before anything is built ----
tools=(dpkg-buildpackage dpkg-shlibdeps dh file cmake ninja g++ lintian)
missing_tools() {
    missing=()
    for tool in "${tools[@]}"; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
}
missing_tools
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ]; then
    bash scripts/deps.sh >&2 || true
    missing_tools
fi
if [ ${#missing[@]} -gt 0 ]; then
    for tool in "${missing[@]}"; do
        echo "package.sh: $tool is missing" >&2
    done
    echo "package.sh: scripts/deps.sh installs them (as root)" >&2
    exit 1
fi

# ---- a fresh copy of the tree ----
version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
rm -rf "$build"
src=$build/orvelcontrol-$version
mkdir -p "$src"
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$top" ]; then
    # The files git tracks, or would, as they stand (a deleted one left out).
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            [ -e "$file" ] && printf '%s\0' "$file"
        done |
        tar --null -T - -cf - | tar -xf - -C "$src"
else
    tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$src"
fi

profiles=()
if [ $agent -eq 1 ]; then
    profiles=(-Ppkg.orvelcontrol.agent)
fi
(
    cd "$src"
    ORVEL_CMAKE_OPTIONS="${cmake_options[*]}" ORVEL_DEB_ZUL_PACKAGE="$zul_package" \
        dpkg-buildpackage -us -uc -b "-j$jobs" "${profiles[@]}"
)

# ---- the results ----
mkdir -p "$out"
rm -f "$out"/*_"$version"_*.deb "$out"/*_"$version"_*.ddeb "$out"/orvelcontrol_"$version"_*.changes \
    "$out"/orvelcontrol_"$version"_*.buildinfo
shopt -s nullglob
results=("$build"/*.deb "$build"/*.ddeb "$build"/*.changes "$build"/*.buildinfo)
cp "${results[@]}" "$out/"
for file in "$out"/*_"$version"_*.deb; do
    printf '%s\n' "$file"
done

changes=("$out"/orvelcontrol_"$version"_*.changes)
# --tag-display-limit 0: every occurrence, so that none hides behind a summary.
report=$(lintian -I --tag-display-limit 0 "${changes[@]}" 2>&1) || true
if [ -n "$report" ]; then
    echo "$report"
fi
if grep -qE '^[EW]: |hardening-' <<<"$report"; then
    echo "package.sh: lintian reports errors, warnings or hardening tags" >&2
    exit 1
fi
echo "lintian: no error, no warning, no hardening tag"
