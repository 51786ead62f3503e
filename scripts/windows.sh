#!/usr/bin/env bash
# The Windows build, made on this machine: installs what is missing, builds the Windows Qt, ICU
# and GoogleTest once into a cache outside the clone, cross-builds the programs with the
# `windows` preset, makes the zip and the installer, and runs the tests under Wine.
#   RANDOM_TEXT_WINDOWS_CACHE  the cache's folder (default /var/cache/random-text-generator as
#                              root, else $XDG_CACHE_HOME/random-text-generator)
set -euo pipefail
self=$(readlink -f "$0")
cd "$(dirname "$self")/.."

# The tests under Wine, all on one X display: a wineserver kept alive for the whole run, since
# otherwise Wine's services, which inherit each test's output, hold CTest for seconds after
# every test. The prefix is the one the test preset names.
if [ "${1:-}" = --wine-tests ]; then
    # Wine's own errors only: a test that fails shows them, as why a program could not start.
    export WINEPREFIX=$PWD/build/windows/wine-prefix WINEDEBUG=-all,err+all
    export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install .NET or a browser
    mkdir -p "$WINEPREFIX"
    wineserver -p 2>/dev/null || true  # or one is already kept for this prefix
    trap 'wineserver -k 2>/dev/null || true' EXIT
    # A session's first program has Wine boot the prefix (`wineboot --init`, making it if need be)
    # and waits for that. `wineboot --init` as that program boots it twice over: a second
    # service manager on the same pipe, and services, RpcSs among them, that then fail to start.
    WINEDEBUG=-all wineboot
    ctest --preset windows
    exit
fi

source scripts/setup.sh

# Wine's preloader holds the addresses Windows programs need before anything else can take them:
# without it the loader's heap, which Linux places anywhere in the 1 GiB after the loader, now
# and then covers the page of the shared user data, and the program ends before it starts
# ("failed to map the shared user data"): about once in 3,000 starts, in one run of the suite in 35.
windows_packages=(
    make python3 dpkg-dev
    g++-mingw-w64-x86-64-posix mingw-w64-tools nsis wine wine64 wine64-preloader
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    xvfb xauth xdotool xclip x11-utils
)
install_dependencies "${build_packages[@]}" "${windows_packages[@]}"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian's or Ubuntu's source packages: a deb-src entry beside each of their deb entries, when
# the system has none.
if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then
    echo "Adding deb-src entries, for Qt's and ICU's source packages"
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] && grep -qE '^URIs:.*(debian\.org|ubuntu\.com)' "$list" || continue
        sed 's/^Types:.*/Types: deb-src/' "$list" |
            as_root tee "/etc/apt/sources.list.d/$(basename "$list" .sources)-src.sources" >/dev/null
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -nE 's/^deb (.*(debian\.org|ubuntu\.com).*)/deb-src \1/p' /etc/apt/sources.list |
            as_root tee /etc/apt/sources.list.d/random-text-generator-src.list >/dev/null
    fi
    update_package_lists as_root
fi

if [ "$(id -u)" -eq 0 ]; then
    cache=${RANDOM_TEXT_WINDOWS_CACHE:-/var/cache/random-text-generator}
else
    cache=${RANDOM_TEXT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/random-text-generator}
fi
# The toolchain is named by its recipe: the build script, the CMake toolchain file, the compiler
# and the source packages' versions. It is built under another name and renamed when complete,
# so a run that stops half-way leaves nothing that looks done; a lock keeps two runs from
# building it at once.
recipe=$( (cat scripts/windows_toolchain.sh cmake/mingw_w64.cmake
    x86_64-w64-mingw32-g++-posix --version | head -n 1
    apt-cache showsrc qt6-base icu googletest | grep -E '^(Package|Version):') |
    sha256sum | cut -c 1-16)
toolchain=$cache/windows-$recipe
mkdir -p "$cache"
exec 9>"$cache/windows.lock"
flock 9
if [ ! -d "$toolchain" ]; then
    rm -rf "$toolchain".partial "$toolchain".work
    echo "Building the Windows toolchain into $toolchain (about 15 minutes, once)"
    started=$SECONDS
    if ! scripts/windows_toolchain.sh "$toolchain.partial" "$toolchain.work" \
        >"$cache/windows-$recipe.log" 2>&1; then
        tail -n 40 "$cache/windows-$recipe.log" >&2
        echo "The toolchain build failed; its log: $cache/windows-$recipe.log" >&2
        exit 1
    fi
    mv -T "$toolchain.partial" "$toolchain"
    rm -rf "$toolchain.work"
    echo "Toolchain built in $((SECONDS - started)) s"
fi
flock -u 9
export RANDOM_TEXT_WINDOWS_TOOLCHAIN=$toolchain

started=$SECONDS
build_preset windows -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cpack --preset windows >/dev/null
echo "Windows build and packages in $((SECONDS - started)) s:"
ls -l build/windows/bin/random-text-generator.exe build/windows/bin/random-text.exe \
    build/windows/random-text-generator-*-win64.{zip,exe}

started=$SECONDS
status=0
if [ -n "${DISPLAY:-}" ]; then
    "$self" --wine-tests || status=1
else
    xvfb-run -a -s "-screen 0 1280x1024x24" "$self" --wine-tests || status=1
fi
echo "Windows tests under Wine in $((SECONDS - started)) s"
exit "$status"
