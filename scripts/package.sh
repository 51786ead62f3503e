#!/usr/bin/env bash
# Builds the Debian package from a Release build and installs it with apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

install_dependencies
build_preset release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
cpack --preset release

package=$PWD/build/release/random-text-generator_1.0.7.0_amd64.deb
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get install -y "$package"
