#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the module. As root it
# uses apt-get; otherwise it names the packages to install and fails.
set -euo pipefail

# clang is named by its version, as its runtime libraries' package is: the presets and
# tidy.sh call clang++-14 and clang-tidy-14.
packages=(cmake ninja-build g++ binutils clang-14 libclang-rt-14-dev clang-tidy-14 rapidjson-dev
    make libgtest-dev libgmock-dev libbenchmark-dev valgrind pkg-config python3
    python3-jsonschema abigail-tools jq dpkg-dev debhelper file lintian mmdebstrap shellcheck)

find_missing() {
    missing=()
    for pkg in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
}

find_missing
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
# Test commands of several clones run side by side install one at a time; the one that
# waited finds what the first installed. apt's own locks are waited for too, not failed on.
exec 9>/var/lock/orvel-deps.lock
if ! flock -w 1800 9; then
    echo "deps.sh: another install has held /var/lock/orvel-deps.lock for 30 minutes" >&2
    exit 1
fi
find_missing
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get=(apt-get -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
