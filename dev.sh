#!/usr/bin/env bash
# Tarnvale's developer script.
#   ./dev.sh run        build the default preset and start Tarnvale
#   ./dev.sh test       build the default preset and run the whole test suite
#   ./dev.sh package    build the Debian packages (build/release/*.deb)
#   ./dev.sh deps [ci]  only install the Debian packages (with ci: also the CI extras)
#   ./dev.sh ci         what CI runs (.ci/run)
# Missing Debian packages are installed first: as root with apt-get, otherwise the
# script prints the one command to run and stops.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")"

# The Debian 12 packages, in one place. llvm brings llvm-rc (resources); tmux drives the
# terminal tests; scdoc builds the manuals and libpng-dev the icon tool; libgtk-3-dev is
# the desktop display, and its tests run in Xvfb with xdotool, xprop (x11-utils),
# imagemagick's import and compare, python3-xlib (the close button), and a D-Bus session
# with the accessibility bus (at-spi2-core, read through gir1.2-atspi-2.0 and python3-gi).
PACKAGES_BUILD="cmake ninja-build g++ libboost-dev googletest nlohmann-json3-dev libncurses-dev llvm tmux
    scdoc libpng-dev libgtk-3-dev xvfb xdotool x11-utils imagemagick dbus-daemon at-spi2-core
    gir1.2-atspi-2.0 python3-gi python3-xlib"
# The Debian packages (CPack's DEB generator runs dpkg-shlibdeps, and file to find
# the binaries) and their test: lintian, the desktop entry's and metainfo's checkers.
PACKAGES_PACKAGE="dpkg-dev file lintian desktop-file-utils appstream"
# CI also cross-builds for 32-bit ARM (tests under qemu-arm) and checks the sources
# against mingw-w64's Win32 headers.
PACKAGES_CI="g++-arm-linux-gnueabihf qemu-user g++-mingw-w64-i686"
# The ARM build's terminal display: ncursesw for armhf from Debian multiarch, found by pkgconf.
PACKAGES_CI="$PACKAGES_CI pkgconf libncurses-dev:armhf"

log() { printf 'dev.sh: %s\n' "$*" >&2; }

missing_packages() {
    local package status native
    native=$(dpkg --print-architecture)
    for package in "$@"; do
        # NAME is the native or architecture-independent package (another architecture's
        # may be installed beside it), NAME:ARCH that architecture's.
        status=$(dpkg-query -W -f='${Architecture} ${db:Status-Status}\n' "$package" 2>/dev/null || true)
        case $package in
            *:*) grep -qx "${package#*:} installed" <<<"$status" ;;
            *) grep -qxE "($native|all) installed" <<<"$status" ;;
        esac || printf '%s\n' "$package"
    done
}

# True when apt has no candidate for one of the packages (no or stale package lists).
needs_apt_update() {
    local package
    compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null || return 0
    for package in "$@"; do
        apt-cache policy "$package" 2>/dev/null | grep -q 'Candidate: [^(]' || return 0
    done
    return 1
}

# The architectures of NAME:ARCH packages that dpkg does not know yet.
unknown_architectures() {
    local package known
    known=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ') "
    for package in "$@"; do
        case $package in *:*) ;; *) continue ;; esac
        case $known in *" ${package#*:} "*) ;; *) printf '%s\n' "${package#*:}" ;; esac
    done | sort -u
}

ensure_packages() {
    local missing architectures arch
    # shellcheck disable=SC2086
    missing=$(missing_packages "$@" | tr '\n' ' ')
    missing=${missing% }
    [ -n "$missing" ] || return 0
    # shellcheck disable=SC2086
    architectures=$(unknown_architectures $missing | tr '\n' ' ')
    if [ "$(id -u)" -ne 0 ]; then
        log "missing Debian packages; install them with:"
        for arch in $architectures; do echo "sudo dpkg --add-architecture $arch"; done
        [ -z "$architectures" ] || echo "sudo apt-get update"
        echo "sudo apt-get install -y --no-install-recommends $missing"
        exit 1
    fi
    for arch in $architectures; do
        log "adding the architecture $arch"
        dpkg --add-architecture "$arch"
    done
    log "installing $missing"
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    if needs_apt_update $missing; then
        apt-get update
    fi
    # shellcheck disable=SC2086
    apt-get install -y --no-install-recommends $missing
}

configure_and_build() {
    local preset=$1
    local options=()
    if [ "${CI:-}" = true ]; then
        options+=(-DTARNVALE_WERROR=ON)
    fi
    cmake --preset "$preset" "${options[@]}"
    cmake --build --preset "$preset"
}

job_count() { nproc 2>/dev/null || echo 2; }

# shellcheck disable=SC2086
case "${1:-}" in
    run)
        shift
        ensure_packages $PACKAGES_BUILD
        configure_and_build default
        program=build/default/bin/tarnvale
        if [ ! -x "$program" ]; then
            log "built; $program does not exist yet"
            exit 0
        fi
        exec "$program" "$@"
        ;;
    test)
        shift
        ensure_packages $PACKAGES_BUILD $PACKAGES_PACKAGE
        configure_and_build default
        ctest --preset default -j "$(job_count)" "$@"
        ;;
    package)
        ensure_packages $PACKAGES_BUILD $PACKAGES_PACKAGE
        configure_and_build release
        cmake --build --preset release --target package
        ls build/release/*.deb
        ;;
    deps)
        if [ "${2:-}" = ci ]; then
            ensure_packages $PACKAGES_BUILD $PACKAGES_PACKAGE $PACKAGES_CI
        else
            ensure_packages $PACKAGES_BUILD $PACKAGES_PACKAGE
        fi
        ;;
    ci)
        exec .ci/run
        ;;
    *)
        sed -n '2,9s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
        exit 2
        ;;
esac
