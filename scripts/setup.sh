# Sourced by run.sh and test.sh: installs whatever the build and the tests need and is missing.

packages=(
    g++ cmake ninja-build pkg-config clang-format git
    qt6-base-dev libicu-dev libx11-dev
    libgtest-dev libbenchmark-dev
    xvfb xauth xclip xdotool
    fonts-dejavu-core fonts-noto-core fonts-noto-mono fonts-cantarell
    fonts-liberation2 qt6-gtk-platformtheme adwaita-qt6 qt6-translations-l10n
    qt6-wayland weston wl-clipboard dbus at-spi2-core python3-pyatspi
    desktop-file-utils appstream dpkg-dev file man-db lintian
)

missing_packages() {
    local package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            echo "$package"
    done
}

install_dependencies() {
    if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
        echo "This script installs its dependencies with apt-get, which this system lacks." >&2
        echo "Install by hand: ${packages[*]}" >&2
        return 1
    fi
    local missing
    missing=$(missing_packages)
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
    if ! "${sudo[@]}" apt-get update -q ||
        ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends $missing; then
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
