#!/usr/bin/env bash
# Builds the Debian package from a Release build and installs it with apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

install_dependencies "${build_packages[@]}" "${package_packages[@]}"
build_preset release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
cpack --preset release

package=$PWD/build/release/random-text-generator_1.0.7.0_amd64.deb
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# The same version built again is still a new program: install it over the old one.
"${sudo[@]}" "${apt_get[@]}" install -y --reinstall "$package"
