# Shared by scripts/run, scripts/test and .ci/run. Sourced, not executed.

KESTRAVIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Debian 12 packages, by what needs them.
# To build what a distribution ships (BUILD_TESTING=OFF and the developer
# options off): a packager's Build-Depends.
KESTRAVIN_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qtkeychain-qt6-dev
    libxcb1-dev libxcb-ewmh-dev libxcb-screensaver0-dev libxtst-dev libatspi2.0-dev
    libwayland-dev libwayland-bin wayland-protocols
    libsodium-dev libarchive-dev
    systemd libdbus-1-dev
)
# To build and run the tests, the benchmarks and the developer tools (what
# scripts/test turns on), to make and check the Debian package, and to run
# the account service and the desktops, browsers and displays the tests start.
# scripts/test and scripts/fuzz compile with clang; libclang-rt-dev holds its
# sanitizer and libFuzzer runtimes (the same names on Debian 13).
KESTRAVIN_TEST_PACKAGES=(
    clang libclang-rt-dev clang-format lld
    libgtest-dev libgmock-dev libbenchmark-dev qt6-httpserver-dev qt6-websockets-dev
    gnome-keyring libsecret-tools libqt6sql6-sqlite
    xvfb xauth openbox xdotool imagemagick x11-utils at-spi2-core
    fonts-dejavu-core tzdata openssl python3 desktop-file-utils appstream
    xz-utils dpkg-dev file lintian
    chromium firefox-esr libgtk-3-bin libglib2.0-bin xdg-utils
    sway xwayland weston
    gnome-shell gjs kwin-wayland qdbus-qt5
)
# What the installed application and daemon need beyond the shared libraries
# they link: the Debian package's Depends (dbus, systemd, adduser) and
# Recommends (the rest), which tests/packaging/package-lists-check.sh holds to
# this list.
KESTRAVIN_RUN_PACKAGES=(
    dbus systemd adduser
    pkexec polkitd qt6-wayland
)
# All of them: what .ci/run, scripts/test and scripts/run install.
KESTRAVIN_PACKAGES=(
    "${KESTRAVIN_BUILD_PACKAGES[@]}" "${KESTRAVIN_TEST_PACKAGES[@]}" "${KESTRAVIN_RUN_PACKAGES[@]}"
)

# Installs the packages that are missing (the given ones, by default
# KESTRAVIN_PACKAGES), through sudo when not root.
kestravin_ensure_packages() {
    local wanted=("$@")
    if [ "${#wanted[@]}" -eq 0 ]; then
        wanted=("${KESTRAVIN_PACKAGES[@]}")
    fi
    local missing=()
    local package
    for package in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "kestravin: installing ${missing[*]}" >&2
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# KESTRAVIN_JOBS caps the parallel jobs of the build and the tests.
kestravin_jobs() {
    if [ -n "${KESTRAVIN_JOBS:-}" ]; then
        echo "$KESTRAVIN_JOBS"
        return
    fi
    nproc 2>/dev/null || echo 2
}
