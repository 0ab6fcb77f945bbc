#!/usr/bin/env bash
# Tarnvale's developer script.
#   ./dev.sh run        build the default preset and start Tarnvale
#   ./dev.sh test       build the default preset and run the whole test suite
#   ./dev.sh deps [ci]  only install the Debian packages (with ci: also the CI extras)
#   ./dev.sh ci         what CI runs (.ci/run)
# Missing Debian packages are installed first: as root with apt-get, otherwise the
# script prints the one command to run and stops.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")"

# The Debian 12 packages, in one place. llvm brings llvm-rc (resources); libnl-genl-3-dev
# (with pkg-config to find it) is the linux device's nl80211 client; tmux drives the
# terminal tests.
PACKAGES_BUILD="cmake ninja-build g++ libboost-dev googletest nlohmann-json3-dev libncurses-dev libnl-genl-3-dev pkg-config llvm tmux"
# CI also cross-builds for 32-bit ARM (tests under qemu-arm) and checks the sources
# against mingw-w64's Win32 headers.
PACKAGES_CI="g++-arm-linux-gnueabihf qemu-user g++-mingw-w64-i686"
# The VM test boots Debian's kernel (fetched with apt-get download) in qemu, on an
# initramfs of busybox with Debian's access point, WiFi and rfkill tools.
PACKAGES_TEST="qemu-system-x86 busybox-static hostapd iw rfkill"

log() { printf 'dev.sh: %s\n' "$*" >&2; }

missing_packages() {
    local package status
    for package in "$@"; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
        [ "$status" = installed ] || printf '%s\n' "$package"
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

ensure_packages() {
    local missing
    # shellcheck disable=SC2086
    missing=$(missing_packages "$@" | tr '\n' ' ')
    missing=${missing% }
    [ -n "$missing" ] || return 0
    if [ "$(id -u)" -ne 0 ]; then
        log "missing Debian packages; install them with:"
        echo "sudo apt-get install -y --no-install-recommends $missing"
        exit 1
    fi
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
        ensure_packages $PACKAGES_BUILD $PACKAGES_TEST
        configure_and_build default
        ctest --preset default -j "$(job_count)" "$@"
        ;;
    deps)
        if [ "${2:-}" = ci ]; then
            ensure_packages $PACKAGES_BUILD $PACKAGES_TEST $PACKAGES_CI
        else
            ensure_packages $PACKAGES_BUILD $PACKAGES_TEST
        fi
        ;;
    ci)
        exec .ci/run
        ;;
    *)
        sed -n '2,8s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
        exit 2
        ;;
esac
