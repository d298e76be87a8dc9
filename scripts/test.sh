#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test through ctest.
# Exits non-zero when any stage fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/deps.sh

stage() { echo; echo "=== $* ($(date +%H:%M:%S))"; }

stage "build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

stage "tests"
ctest --test-dir build --output-on-failure -j "$jobs"
