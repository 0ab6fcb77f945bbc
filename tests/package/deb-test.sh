#!/usr/bin/env bash
# package.deb: builds this tree's Debian packages, checks them with lintian, installs
# them with dpkg on this machine (root only: CI's throwaway machine), drives the
# installed tarnvale with the installed cectl and its bash completion, builds
# examples/find-package against the installed ce-dev, and removes both packages.
# Whatever fails, the packages it installed are purged again. Exit 77: skipped.
#
#   deb-test.sh BUILD_DIR SOURCE_DIR WORK_DIR VERSION APP_ID CXX_FLAGS
# (CXX_FLAGS: the tree's, so that a sanitizer build's example links its libraries.)
set -euo pipefail

build=$1 source=$2 work=$3 version=$4 app_id=$5 cxx_flags=$6
packages=(tarnvale ce-dev)

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

[ "$(id -u)" -eq 0 ] || skip "installs packages with dpkg: run as root (CI does)"
{ command -v dpkg && command -v cpack; } >/dev/null || skip "needs dpkg and cpack"

# One package test at a time on this machine, whichever build tree it comes from.
exec 9>/tmp/tarnvale-package-deb.lock
flock 9

for package in "${packages[@]}"; do
    installed "$package" && skip "$package is installed already; this test would replace and remove it"
done

program=""
cleanup() {
    local status=$?
    set +e
    if [ -n "$program" ]; then
        kill "$program" 2>/dev/null
        wait "$program" 2>/dev/null
    fi
    for package in "${packages[@]}"; do
        if dpkg-query -W "$package" >/dev/null 2>&1; then
            dpkg --purge "$package" >/dev/null 2>&1 || echo "could not purge $package" >&2
        fi
    done
    exit "$status"
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work"
echo "--- building the packages"
cpack -G DEB -B "$work/packages" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
tarnvale_deb=$work/packages/tarnvale_${version}_${arch}.deb
dev_deb=$work/packages/ce-dev_${version}_${arch}.deb
{ [ -f "$tarnvale_deb" ] && [ -f "$dev_deb" ]; } || fail "no $tarnvale_deb and $dev_deb"

echo "--- their contents"
tarnvale_files=$(dpkg-deb -c "$tarnvale_deb" | awk '{print $NF}')
dev_files=$(dpkg-deb -c "$dev_deb" | awk '{print $NF}')
expect_in() {
    local list=$1
    shift
    for file in "$@"; do
        grep -qx "./$file" <<<"$list" || fail "the package lacks /$file"
    done
}
expect_in "$tarnvale_files" usr/bin/tarnvale usr/bin/cectl \
    "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
    usr/share/man/man1/tarnvale.1.gz usr/share/man/man1/cectl.1.gz \
    usr/share/bash-completion/completions/cectl usr/share/doc/tarnvale/copyright
for size in 16 32 48 128; do
    expect_in "$tarnvale_files" "usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
done
expect_in "$dev_files" usr/include/ce/windows.h usr/lib/cmake/ce/ceConfig.cmake \
    usr/lib/libce.a usr/lib/libce_crt.a usr/share/doc/ce-dev/copyright
if grep -q '^\./usr/include' <<<"$tarnvale_files"; then fail "headers in the tarnvale package"; fi
if grep -q '^\./usr/bin' <<<"$dev_files"; then fail "programs in the ce-dev package"; fi
depends=$(dpkg-deb -f "$tarnvale_deb" Depends)
grep -q 'libc6' <<<"$depends" || fail "Depends has no libc6 (dpkg-shlibdeps did not run): $depends"

if command -v lintian >/dev/null; then
    echo "--- lintian"
    # Errors fail; warnings are shown (each one left is explained where it is overridden).
    lintian --fail-on error "$tarnvale_deb" "$dev_deb" || fail "lintian"
fi

echo "--- installing"
dpkg -i "$tarnvale_deb" "$dev_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }

for size in 16 32 48 128; do
    icon=/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    [[ $(file -b "$icon") == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] ||
        fail "$icon: $(file -b "$icon")"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli"
fi
# The menu entry's command line finds the installed program (--version is answered
# before any device or display is opened).
exec_line=$(sed -n 's/^Exec=//p' "/usr/share/applications/$app_id.desktop")
read -r -a exec_words <<<"$exec_line"
got=$(env PATH=/usr/bin:/bin "${exec_words[@]}" --version) || fail "the menu entry's command: $exec_line"
[ "$got" = "tarnvale $version" ] || fail "the menu entry's command says '$got'"
[ "$(/usr/bin/cectl --version)" = "cectl $version" ] || fail "cectl --version"

echo "--- the installed tarnvale and cectl"
socket=$work/tarnvale.sock
CE_DEVICE=sim CE_DISPLAY=headless CE_CONTROL=$socket /usr/bin/tarnvale 2>"$work/tarnvale.err" &
program=$!
for _ in $(seq 100); do
    [ -S "$socket" ] && break
    sleep 0.05
done
cectl() { /usr/bin/cectl --socket "$socket" "$@"; }
cectl wait-text 1000 "WiFi is enabled." || fail "the dialog never said the radio is on"
cectl windows | grep -q '"text":"Disable"' || fail "no Disable button in: $(cectl windows)"

# The installed completion (e2e.completion tests it at length) asks the program.
got=$(bash -c 'source /usr/share/bash-completion/completions/cectl
               COMP_WORDS=(cectl --socket "$0" power A); COMP_CWORD=4; _cectl
               echo "${COMPREPLY[*]}"' "$socket")
[ "$got" = AR6K_SD1 ] || fail "the installed completion offers '$got' for an adapter name"

cectl click 1002
cectl wait-text 1000 "WiFi is disabled." || fail "the click did not switch the radio off"
cectl key esc
status=0
wait "$program" || status=$?
program=""
[ "$status" -eq 2 ] || { cat "$work/tarnvale.err"; fail "tarnvale exited with $status, not 2"; }

echo "--- examples/find-package against the installed ce-dev"
if ! { cmake -S "$source/examples/find-package" -B "$work/example" -G Ninja \
    "-DCMAKE_CXX_FLAGS=$cxx_flags" >"$work/example.log" 2>&1 &&
    cmake --build "$work/example" >>"$work/example.log" 2>&1; }; then
    cat "$work/example.log"
    fail "building the example"
fi
grep -qx 'ce_DIR:PATH=/usr/lib/cmake/ce' "$work/example/CMakeCache.txt" ||
    fail "the example did not find the installed ce-dev: $(grep ce_DIR "$work/example/CMakeCache.txt")"
"$work/example/ce_example" || fail "the example exited with $?"

echo "--- removing"
dpkg --purge "${packages[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
for package in "${packages[@]}"; do
    dpkg-query -W "$package" >/dev/null 2>&1 && fail "$package is still known to dpkg"
done
for path in /usr/bin/tarnvale /usr/bin/cectl /usr/include/ce /usr/lib/cmake/ce /usr/share/doc/tarnvale; do
    [ ! -e "$path" ] || fail "$path is left after the removal"
done
echo "the packages installed, worked and were removed"
