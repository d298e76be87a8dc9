#!/usr/bin/env bash
# Shows the module at work on this machine: installs what a fresh Debian 12 machine lacks
# (scripts/deps.sh), builds into build/, and runs the reference host's built-in session,
# whose machine-information reply carries this machine's real data.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
echo
exec build/bin/orvel-host --demo
