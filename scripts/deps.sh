#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the module. As root it
# uses apt-get; otherwise it names the packages to install and fails.
set -euo pipefail

packages=(cmake ninja-build g++ binutils clang libclang-rt-14-dev rapidjson-dev libgtest-dev
          libgmock-dev libbenchmark-dev valgrind pkg-config python3
          python3-jsonschema abigail-tools clang-tidy jq dpkg-dev file lintian)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
