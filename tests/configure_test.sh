#!/usr/bin/env bash
# Usage: configure_test.sh SOURCE_DIR
# Configures the sources afresh as the test suite builds them: every package is found, so the
# configure's output says nothing is missing.
set -euo pipefail
build=$(mktemp -d "${TMPDIR:-/tmp}/random-text-generator-configure-XXXXXX")
trap 'rm -rf "$build"' EXIT
if ! output=$(cmake -S "$1" -B "$build" -G Ninja -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON 2>&1); then
    echo "$output" >&2
    exit 1
fi
if grep -i 'could not find' <<<"$output"; then
    exit 1
fi
