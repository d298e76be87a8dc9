#!/usr/bin/env bash
# Builds the Debian packages of the module from this tree:
#
#   scripts/package.sh [OUTDIR] [CMAKE_OPTION...]
#
# writes liborvelcontrol2 (the library), liborvelcontrol-dev (headers, CMake and
# pkg-config files, check scripts) and orvel-host (the reference host) as .deb files into
# OUTDIR (default build-package/debs), from a Release build for the prefix /usr in a
# folder of its own (ORVEL_PACKAGE_BUILD_DIR, default build-package). The options go to
# the configure step, e.g. -DORVEL_DEB_ZUL_PACKAGE=NAME for the agent's package of
# libzulUtil.so.1. SOURCE_DATE_EPOCH defaults to the time of the last commit, so that
# two runs on one commit give packages of the same contents. When lintian is installed
# it checks the packages, and any error or warning fails the command.
set -euo pipefail
cd "$(dirname "$0")/.."

out="build-package/debs" # quoted: shellcheck takes a bare a-b for arithmetic (SC2100)
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    out=$1
    shift
fi
build=${ORVEL_PACKAGE_BUILD_DIR:-build-package}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi

generator=()
if command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCH=OFF -DORVEL_BUILD_HOST=ON "$@"
cmake --build "$build" -j "$jobs"
rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B "$PWD/cpack")

mkdir -p "$out"
debs=()
for deb in "$build"/cpack/*.deb; do
    cp "$deb" "$out/"
    debs+=("$out/$(basename "$deb")")
done
printf '%s\n' "${debs[@]}"

if command -v lintian >/dev/null; then
    # --tag-display-limit 0: every occurrence, so that none hides behind a summary.
    report=$(lintian --tag-display-limit 0 "${debs[@]}" 2>&1) || true
    if [ -n "$report" ]; then
        echo "$report"
    fi
    if grep -qE '^[EW]: ' <<<"$report"; then
        echo "package.sh: lintian reports errors or warnings" >&2
        exit 1
    fi
    echo "lintian: no error, no warning"
fi
