#!/usr/bin/env bash
# Shows the module at work on this machine: installs what a fresh Debian 12 machine lacks
# (scripts/deps.sh), builds the reference host and what it links in build/demo/, and runs
# its built-in session, whose machine-information reply carries this machine's real data.
#
# Only the event lines go to standard output (so `scripts/demo.sh | jq .` works);
# everything the installation and the build print goes to standard error. build/demo/ is
# a build folder of its own, so any generator chosen for build/ does not matter.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/demo
bash scripts/deps.sh >&2
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_BUILD_TESTS=OFF \
    -DORVEL_BUILD_BENCH=OFF >&2
cmake --build "$dir" --target orvel-host -j "$(nproc)" >&2
exec "$dir/bin/orvel-host" --demo
