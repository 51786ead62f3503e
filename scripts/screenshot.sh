#!/usr/bin/env bash
# Renders the main window under a fresh Xvfb and saves it as docs/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

install_dependencies "${build_packages[@]}" "${test_packages[@]}"
build_preset release
cmake --build --preset release --target window_screenshot
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" build/release/scripts/window_screenshot docs/screenshot.png
echo "Wrote docs/screenshot.png"
