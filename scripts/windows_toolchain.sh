#!/usr/bin/env bash
# Builds the Windows Qt, ICU and GoogleTest into PREFIX (qt/, icu/, gtest/) from Debian's own
# source packages (Debian 12: Qt 6.4.2, ICU 72.1, GoogleTest 1.12.1), working in WORK. windows.sh
# keys its cache by this file and the packages' versions, so any change rebuilds.
# Usage: windows_toolchain.sh PREFIX WORK
set -euo pipefail
prefix=$1
work=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
jobs=${RANDOM_TEXT_TOOLCHAIN_JOBS:-8}
host=x86_64-w64-mingw32

mkdir -p "$work" "$prefix"
cd "$work"
apt-get source -q qt6-base icu googletest >apt-source.log 2>&1
qt_source=$(find . -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
icu_source=$(find . -maxdepth 1 -type d -name 'icu-*' | head -n 1)/source
gtest_source=$(find . -maxdepth 1 -type d -name 'googletest-*' | head -n 1)

# ICU: a build for this machine first, which the cross build needs. The core uses only the
# character properties built into icuuc, so the program ships ICU's small stub data library
# instead of the 31 MB data library, which is not built at all.
icu_parts=(SUBDIRS="stubdata common")
mkdir -p icu-build icu-windows
(cd icu-build && "$work/$icu_source/configure" --disable-tests --disable-samples \
    --disable-extras --disable-layoutex >configure.log && make -j"$jobs" >build.log)
(cd icu-windows && "$work/$icu_source/configure" --host=$host \
    --with-cross-build="$work/icu-build" --prefix="$prefix/icu" \
    --disable-tests --disable-samples --disable-extras --disable-layoutex \
    CC=$host-gcc-posix CXX=$host-g++-posix >configure.log &&
    make -j"$jobs" "${icu_parts[@]}" >build.log && make "${icu_parts[@]}" install >install.log)

# GoogleTest, static, for the test programs run under Wine.
cmake -S "$gtest_source" -B gtest-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw_w64.cmake" -DBUILD_GMOCK=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix/gtest" >gtest.log
cmake --build gtest-windows --parallel "$jobs" >>gtest.log
cmake --install gtest-windows >>gtest.log

# Qt: Widgets only. Debian's tarball lacks the Wintab headers, so tablet events are off; without
# Direct2D, Qt 6.4 links only with DirectWrite 3 off as well.
mkdir -p qt-windows
(cd qt-windows && "$work/$qt_source/configure" -prefix "$prefix/qt" -xplatform win32-g++ \
    -release -shared -nomake examples -nomake tests -qt-host-path /usr \
    -no-opengl -qt-zlib -qt-pcre -qt-harfbuzz -qt-libpng -no-libjpeg -no-freetype -no-fontconfig \
    -no-icu -no-dbus -no-feature-sql -no-feature-network -no-feature-concurrent -no-feature-xml \
    -no-feature-printsupport -no-feature-androiddeployqt -no-feature-gif \
    -no-feature-tabletevent -no-feature-direct2d -no-feature-directwrite3 \
    -- -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw_w64.cmake" >configure.log &&
    cmake --build . --parallel "$jobs" >build.log && cmake --install . >install.log)
