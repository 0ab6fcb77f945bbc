#!/usr/bin/env bash
# Tarnvale's developer script.
#   ./dev.sh run        build the default preset and start Tarnvale
#   ./dev.sh test       build the default preset and run the whole test suite
#   ./dev.sh package    build the Debian packages (build/release/*.deb)
#   ./dev.sh bench      build the release preset and run every benchmark (GTK in a private Xvfb)
#   ./dev.sh deps [ci]  only install the Debian packages (with ci: also the CI extras)
#   ./dev.sh fuzz [TARGET] [SECONDS]
#                       build the fuzz preset and fuzz TARGET (default: every one in
#                       turn) for SECONDS each (default 60); finds land in build/fuzz/artifacts
#   ./dev.sh fuzz-ci    every fuzz target for its fixed number of inputs, in parallel (CI:
#                       ctest --preset fuzz -L fuzz)
#   ./dev.sh ci         what CI runs (.ci/run)
# Missing Debian packages are installed first: as root with apt-get, otherwise the
# script prints the one command to run and stops.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")"

# The Debian 12 packages, in one place. llvm brings llvm-rc (resources); tmux drives the
# terminal tests; libnl-genl-3-dev (with pkg-config to find it) is the linux device's
# nl80211 client; libbenchmark-dev is Google Benchmark (bench/); scdoc builds the manuals
# and libpng-dev the icon tool; libgtk-3-dev is the desktop display, and its tests run in
# Xvfb with xdotool, xprop (x11-utils), imagemagick's import and compare, python3-xlib (the
# close button), and a D-Bus session with the accessibility bus (at-spi2-core, read through
# gir1.2-atspi-2.0 and python3-gi); one of them also runs on weston's headless Wayland
# compositor, and xsettingsd changes the desktop's font and DPI under a running dialog.
PACKAGES_BUILD="cmake ninja-build g++ libboost-dev googletest nlohmann-json3-dev libncurses-dev libnl-genl-3-dev pkg-config llvm tmux
    libbenchmark-dev scdoc libpng-dev libgtk-3-dev xvfb xdotool x11-utils imagemagick dbus-daemon at-spi2-core
    gir1.2-atspi-2.0 gir1.2-pango-1.0 python3-gi python3-xlib weston xsettingsd"
# The Debian packages (CPack's DEB generator runs dpkg-shlibdeps, and file to find
# the binaries) and their test: lintian, the desktop entry's and metainfo's checkers.
PACKAGES_PACKAGE="dpkg-dev file lintian desktop-file-utils appstream"
# The linux device's D-Bus client: sd-bus, for NetworkManager's Wi-Fi switch.
PACKAGES_BUILD="$PACKAGES_BUILD libsystemd-dev"
# CI also cross-builds for 32-bit ARM (tests under qemu-arm) and checks the sources
# against mingw-w64's Win32 headers.
PACKAGES_CI="g++-arm-linux-gnueabihf qemu-user g++-mingw-w64-i686"
# The ARM build's terminal display, linux device and benchmarks: ncursesw, libnl-genl-3,
# libsystemd and Google Benchmark for armhf from Debian multiarch, found by pkgconf.
PACKAGES_CI="$PACKAGES_CI pkgconf libncurses-dev:armhf libnl-3-dev:armhf libnl-genl-3-dev:armhf"
PACKAGES_CI="$PACKAGES_CI libsystemd-dev:armhf"
PACKAGES_CI="$PACKAGES_CI libbenchmark-dev:armhf"
# Its VM test boots Debian's armmp kernel on qemu's virt machine (the guest's armhf
# tools and libraries are fetched with apt-get download, never installed).
PACKAGES_CI="$PACKAGES_CI qemu-system-arm"
# The style check: clang-format (14, the version the tree is formatted with) and shellcheck.
PACKAGES_CI="$PACKAGES_CI clang-format shellcheck"
# The VM test boots Debian's kernel (fetched with apt-get download) in qemu, on an
# initramfs of busybox with Debian's access point, WiFi and rfkill tools. The linux
# device's NetworkManager tests run python3-dbusmock's NetworkManager on a private bus.
PACKAGES_TEST="qemu-system-x86 busybox-static hostapd iw rfkill python3-dbusmock"
# The fuzz preset: clang and its libFuzzer and sanitizer run times.
PACKAGES_FUZZ="clang libclang-rt-14-dev"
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
    cmake --preset "$1"
    cmake --build --preset "$1"
}

job_count() { nproc 2>/dev/null || echo 2; }

# The fuzz targets, as fuzz/CMakeLists.txt registers them (the tests fuzz.TARGET).
fuzz_targets() { ctest --preset fuzz -N -L fuzz | sed -n 's/^ *Test *#[0-9]*: fuzz\.//p' | tr '\n' ' '; }

# fuzz_one TARGET LIBFUZZER-OPTION...: runs one target from its seeds in the tree;
# new inputs go to a scratch corpus in build/fuzz/work, a crash to build/fuzz/artifacts.
fuzz_one() {
    local target=$1 work=build/fuzz/work/$1 artifacts=build/fuzz/artifacts
    shift
    mkdir -p "$work" "$artifacts"
    ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1} \
        "build/fuzz/fuzz/fuzz_$target" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" "$@" "$work" "fuzz/corpus/$target"
}

# shellcheck disable=SC2086
case "${1:-}" in
    run)
        shift
        ensure_packages $PACKAGES_BUILD
        configure_and_build default
        exec build/default/bin/tarnvale "$@"
        ;;
    test)
        shift
        ensure_packages $PACKAGES_BUILD $PACKAGES_PACKAGE $PACKAGES_TEST
        configure_and_build default
        ctest --preset default -j "$(job_count)" "$@"
        ;;
    package)
        ensure_packages $PACKAGES_BUILD $PACKAGES_PACKAGE
        configure_and_build release
        cmake --build --preset release --target package
        ls build/release/*.deb
        ;;
    fuzz)
        shift
        ensure_packages $PACKAGES_BUILD $PACKAGES_FUZZ
        configure_and_build fuzz
        targets=$(fuzz_targets)
        seconds=60
        if [ -n "${1:-}" ] && [ "$1" != all ]; then
            case " $targets " in
                *" $1 "*) targets=$1 ;;
                *) log "unknown fuzz target $1 (known: $targets)"; exit 2 ;;
            esac
        fi
        [ -z "${2:-}" ] || seconds=$2
        for target in $targets; do
            log "fuzzing $target for ${seconds}s"
            fuzz_one "$target" -max_total_time="$seconds"
        done
        ;;
    fuzz-ci)
        ensure_packages $PACKAGES_BUILD $PACKAGES_FUZZ
        configure_and_build fuzz
        ctest --preset fuzz -L fuzz -j "$(job_count)"
        ;;
    bench)
        shift
        ensure_packages $PACKAGES_BUILD
        configure_and_build release
        status=0
        # The Google Benchmark programs (not the start-up tools, the bare baselines or
        # the GTK pair, which compare.sh runs in its own Xvfb).
        for program in build/release/bin/bench_*; do
            case "$program" in */bench_startup | */bench_bare_* | */bench_gtk_*) continue ;; esac
            "$program" "$@" || status=1
        done
        bench/startup.sh build/release || status=1
        if [ -x build/release/bin/bench_gtk_mapwait ]; then
            bench/gtk/compare.sh build/release || status=1
        fi
        exit $status
        ;;
    deps)
        if [ "${2:-}" = ci ]; then
            ensure_packages $PACKAGES_BUILD $PACKAGES_PACKAGE $PACKAGES_TEST $PACKAGES_CI $PACKAGES_FUZZ
        else
            ensure_packages $PACKAGES_BUILD $PACKAGES_PACKAGE $PACKAGES_TEST
        fi
        ;;
    ci)
        exec .ci/run
        ;;
    *)
        sed -n '2,14s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
        exit 2
        ;;
esac
