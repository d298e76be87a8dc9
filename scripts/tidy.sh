#!/usr/bin/env bash
# Static analysis: clang-tidy with the repository's .clang-tidy over the library's and the
# reference host's sources. Every finding is an error; a check switched off for one line
# says why beside it.
#   tidy.sh [BUILD_DIR]    (default build/tidy; configured here with compile commands)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build/tidy}
cmake -S . --preset tidy -B "$dir" >/dev/null

mapfile -t sources < <(git ls-files 'src/*.cpp' 'host/*.cpp')
echo "clang-tidy over ${#sources[@]} files"
printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -n 1 clang-tidy -p "$dir" --quiet 2> >(grep -v "warnings generated" >&2)
echo "clang-tidy: no findings"
