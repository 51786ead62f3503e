#!/usr/bin/env bash
# Checks that every C++ file of the source tree keeps .clang-format's layout, naming each that
# does not. Works in a clone and in an unpacked source archive, which has no .git.
set -euo pipefail
cd "$(dirname "$0")/.."

files=()
# An archive unpacked inside another clone is not that clone's tree.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]; then
    mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
    mapfile -d '' files < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
if [ "${#files[@]}" -eq 0 ]; then
    echo "No C++ files found to check." >&2
    exit 1
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "clang-format would change the files above: run clang-format -i on them." >&2
    exit 1
fi
