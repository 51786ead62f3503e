#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite twice: the Release build and the
# build with AddressSanitizer and UndefinedBehaviorSanitizer. Warnings fail the build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

install_dependencies "${build_packages[@]}" "${test_packages[@]}"

run_tests() {
    if [ -n "${DISPLAY:-}" ]; then
        ctest --preset "$1"
    else
        xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset "$1"
    fi
}

status=0
scripts/check_format.sh || status=1
# The Windows build under Wine; the toolchain it builds the first time is cached for later runs.
echo "== windows =="
scripts/windows.sh || status=1
for preset in release debug; do
    echo "== $preset =="
    if build_preset "$preset" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON; then
        run_tests "$preset" || status=1
    else
        status=1
    fi
done
exit "$status"
