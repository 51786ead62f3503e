# Sourced by run.sh, test.sh and package.sh: installs what each of them needs and is missing.

# What building and running the program takes.
build_packages=(
    g++ cmake ninja-build libssl-dev libfontconfig-dev
    qt6-base-dev libicu-dev librsvg2-bin qt6-translations-l10n
    fonts-dejavu-core fonts-noto-core fonts-noto-mono
)
# What the tests add: their libraries, X and Wayland servers, the accessibility bus, the desktop's
# and Debian's validators, and the format check.
test_packages=(
    pkg-config clang-format git
    libx11-dev libgtest-dev libbenchmark-dev
    xvfb xauth xclip xdotool
    fonts-cantarell fonts-liberation2 qt6-gtk-platformtheme adwaita-qt6
    qt6-wayland weston wl-clipboard dbus at-spi2-core python3-pyatspi python3-xlib
    desktop-file-utils appstream dpkg-dev file man-db lintian locales libc-l10n
)
# What building the Debian package adds.
package_packages=(dpkg-dev file)

# apt-get waits up to ten minutes for another apt or dpkg to let go of dpkg's locks, rather than
# failing at once.
apt_get=(apt-get -o DPkg::Lock::Timeout=600)

# Waits up to ten minutes while another program holds a lock on the file given: apt-get update
# takes its lists' lock without waiting, whatever DPkg::Lock::Timeout says.
wait_for_lock() {
    local device inode
    device=$(stat -c %d "$1" 2>/dev/null) || return 0
    inode=$(stat -c %i "$1")
    # The lock's holders as /proc/locks names the file: major:minor:inode.
    local file
    file=$(printf '%02x:%02x:%s' $(((device >> 8) & 0xfff)) \
        $(((device & 0xff) | ((device >> 12) & 0xfff00))) "$inode")
    local waited
    for waited in $(seq 600); do
        grep -q " $file " /proc/locks 2>/dev/null || return 0
        [ "$waited" -eq 1 ] && echo "Waiting for another apt-get to finish with $1"
        sleep 1
    done
}

# Updates the package lists once no other apt-get update is at them; arguments go before
# apt-get (sudo).
update_package_lists() {
    wait_for_lock /var/lib/apt/lists/lock
    "$@" "${apt_get[@]}" update -q
}

# Prints those of the packages given that are not installed.
missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            echo "$package"
    done
}

# Installs those of the packages given that are missing.
install_dependencies() {
    local packages=("$@")
    if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
        echo "This script installs its dependencies with apt-get, which this system lacks." >&2
        echo "Install by hand: ${packages[*]}" >&2
        return 1
    fi
    local missing
    missing=$(missing_packages "${packages[@]}")
    [ -z "$missing" ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Missing packages, and no sudo to install them as root:" $missing >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "Installing:" $missing
    # shellcheck disable=SC2086  # one word per package
    if ! update_package_lists "${sudo[@]}" ||
        ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" "${apt_get[@]}" install -y -q \
            --no-install-recommends $missing; then
        echo "Could not install:" $missing >&2
        return 1
    fi
}

# Configures and builds one preset; extra arguments go to the configure step.
build_preset() {
    local preset=$1
    shift
    cmake --preset "$preset" "$@" && cmake --build --preset "$preset"
}
