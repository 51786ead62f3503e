#!/usr/bin/env bash
# Usage: format_check_test.sh SOURCE_DIR
# Runs scripts/check_format.sh in a copy of the sources without .git, as a source archive
# unpacks: it passes there, and names a file whose layout is changed.
set -euo pipefail
source_dir=$1
copy=$(mktemp -d "${TMPDIR:-/tmp}/random-text-generator-archive-XXXXXX")
trap 'rm -rf "$copy"' EXIT
tar -C "$source_dir" --exclude=./.git --exclude=./build -cf - . | tar -C "$copy" -xf -

if ! output=$("$copy/scripts/check_format.sh" 2>&1); then
    echo "the check fails on untouched sources:" >&2
    echo "$output" >&2
    exit 1
fi
printf 'int  f( ) {return 1;}\n' >"$copy/core/badly_laid_out.cpp"
if output=$("$copy/scripts/check_format.sh" 2>&1); then
    echo "the check passes a file clang-format would change" >&2
    exit 1
fi
if ! grep -q 'badly_laid_out.cpp' <<<"$output"; then
    echo "the check does not name the file:" >&2
    echo "$output" >&2
    exit 1
fi
