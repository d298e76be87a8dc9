#!/usr/bin/env bash
# Static analysis, every finding an error:
# - clang-tidy with the repository's .clang-tidy over the library's and the reference host's
#   sources, with the compile commands of the preset tidy (build/tidy/, configured here); a
#   check switched off for one line says why beside it;
# - shellcheck over every shell script of the tree (a file named *.sh, or one whose first
#   line names sh or bash); a finding switched off for one line says why beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset tidy >/dev/null

mapfile -t sources < <(git ls-files 'src/*.cpp' 'host/*.cpp')
echo "clang-tidy over ${#sources[@]} files"
printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -n 1 clang-tidy-14 -p build/tidy --quiet 2> >(grep -v "warnings generated" >&2)
echo "clang-tidy: no findings"

scripts=()
while IFS= read -r file; do
    if [[ $file == *.sh ]] || head -n 1 "$file" | grep -qE '^#!.*[/ ](ba)?sh( |$)'; then
        scripts+=("$file")
    fi
done < <(git ls-files --cached --others --exclude-standard | while IFS= read -r f; do
    [ -f "$f" ] && echo "$f"
done)
echo "shellcheck over ${#scripts[@]} scripts"
shellcheck --format=gcc --external-sources "${scripts[@]}"
echo "shellcheck: no findings"
