#!/usr/bin/env bash
# Installs what is missing, builds a Release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

install_dependencies "${build_packages[@]}"
build_preset release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF

program=build/release/random-text-generator
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Built $program, but there is no display to open its window on." >&2
    exit 1
fi
exec "$program"
