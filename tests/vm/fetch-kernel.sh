#!/usr/bin/env bash
# vm.kernel: Debian's own kernel of ARCH (amd64, or armhf's armmp) for the VM test,
# and the modules it needs for two simulated radios, kept in CACHE so that later runs
# do not download again. The packages are fetched with apt-get download and unpacked
# with dpkg-deb: they are never installed. What CACHE holds when this succeeds:
#   vmlinuz       the kernel
#   modules/      mac80211_hwsim and everything it needs, by modules.dep
#   modules.load  those modules' file names, each after the ones it needs
#   userland/     for a foreign ARCH only: the guest's busybox, hostapd, iw and rfkill
#                 of that architecture, and the shared libraries they and the
#                 programs under test use, unpacked from Debian's packages
#   release       the package and kernel release they come from
#
#   fetch-kernel.sh CACHE [ARCH]
set -euo pipefail
cache=$1
arch=${2:-amd64}
wanted=(mac80211_hwsim)
case $arch in
    amd64) flavour=amd64 suffix= ;;
    armhf) flavour=armmp suffix=:armhf triple=arm-linux-gnueabihf ;;
    *) echo "vm.kernel: no VM test for the architecture $arch" >&2; exit 1 ;;
esac
# The foreign guest's user space: the tools guest-init.sh runs, and the libraries of
# the programs under test (the C++ run time, ncursesw, libnl-genl, libsystemd), with the
# libraries these need in turn.
userland=(busybox-static hostapd iw rfkill libstdc++6 libncursesw6 libnl-genl-3-200 libsystemd0)

fail() {
    echo "vm.kernel: $*" >&2
    exit 1
}

# A user space unpacked for another list of packages is fetched again.
if [ -f "$cache/release" ] &&
    { [ -z "$suffix" ] || [ "$(cat "$cache/userland.packages" 2>/dev/null)" = "${userland[*]}" ]; }; then
    echo "vm.kernel: cached: $(cat "$cache/release")"
    exit 0
fi
for tool in apt-get apt-cache dpkg-deb; do
    command -v "$tool" >/dev/null || fail "needs $tool (a Debian machine) to fetch the kernel"
done
[ -x /bin/busybox ] || fail "needs /bin/busybox (Debian's busybox-static) for depmod"

# The kernel that Debian's linux-image-amd64 stands for today, else the newest
# 6.1 image the package lists know.
resolve() {
    package=$(apt-cache depends linux-image-$flavour$suffix 2>/dev/null |
        sed -n "s/^ *Depends: \(linux-image-6\.1\.0-[0-9]*-$flavour\)\($suffix\)\?\$/\1/p" | head -n1)
    if [ -z "$package" ]; then
        package=$(apt-cache search --names-only "^linux-image-6\.1\.0-[0-9]+-$flavour\$" 2>/dev/null |
            cut -d' ' -f1 | sort -V | tail -n1)
    fi
    [ -n "$package" ]
}
download() {
    resolve || return 1
    echo "vm.kernel: downloading $package"
    (cd "$work" && apt-get download -q "$package$suffix")
}

mkdir -p "$cache"
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# As root, apt downloads as its own user, who must be able to write there.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$work"
fi
# No package lists, or stale ones that name a kernel the archive no longer has:
# as root, as dev.sh does, refresh them once.
if ! download; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "vm.kernel: refreshing the package lists (apt-get update)"
        apt-get update -q >/dev/null 2>&1 || true
        download ||
            fail "cannot download Debian's linux-image-6.1.0-*-$flavour with apt-get, even after apt-get update: no package lists, or no network to Debian's archive"
    else
        fail "cannot download Debian's linux-image-6.1.0-*-$flavour with apt-get: no package lists, or stale ones (run 'apt-get update' as root), or no network"
    fi
fi
dpkg-deb -x "$work"/"$package"_*.deb "$work/root"

vmlinuz=$(find "$work/root/boot" -maxdepth 1 -name 'vmlinuz-*' | head -n1)
[ -n "$vmlinuz" ] || fail "$package has no boot/vmlinuz-*"
version=${vmlinuz##*/vmlinuz-}
modules=$work/root/lib/modules/$version
[ -d "$modules" ] || fail "$package has no lib/modules/$version"
/bin/busybox depmod -b "$work/root" "$version" || fail "depmod failed on $package"

# Every module a wanted one needs, each after its own needs: a depth-first walk of
# modules.dep ("path: needed-path ...").
order=$(awk -v wanted="${wanted[*]}" '
    { split($0, f, ": *"); deps[f[1]] = f[2]
      name = f[1]; sub(/.*\//, "", name); sub(/\.ko.*$/, "", name); path[name] = f[1] }
    function visit(p,   n, i, d) {
        if (p in seen) return
        seen[p] = 1
        n = split(deps[p], d, " ")
        for (i = 1; i <= n; i++) visit(d[i])
        print p
    }
    END {
        n = split(wanted, w, " ")
        for (i = 1; i <= n; i++) {
            if (!(w[i] in path)) { print "missing " w[i] > "/dev/stderr"; exit 1 }
            visit(path[w[i]])
        }
    }' "$modules/modules.dep") || fail "modules.dep of $package lacks a needed module"

rm -rf "$cache/modules" "$cache/modules.load"
mkdir -p "$cache/modules"
for module in $order; do
    cp "$modules/$module" "$cache/modules/"
    echo "${module##*/}" >> "$cache/modules.load"
done
cp "$vmlinuz" "$cache/vmlinuz"

# The foreign guest's user space: the packages named, and the libraries they depend
# on (their Depends and Pre-Depends of the same architecture that are libraries,
# followed to the end; the rest, such as init scripts' helpers, the guest never runs).
if [ -n "$suffix" ]; then
    todo=" ${userland[*]} " seen=" "
    while [ -n "${todo// /}" ]; do
        next=" "
        for name in $todo; do
            case $seen in *" $name "*) continue ;; esac
            seen="$seen$name "
            for dep in $(apt-cache depends --no-recommends --no-suggests --no-conflicts \
                    --no-breaks --no-replaces --no-enhances "$name$suffix" 2>/dev/null |
                    sed -n 's/^ *|\?\(Pre\)\?Depends: \([^<][^ :]*\).*/\2/p'); do
                case $dep in lib* | gcc-*-base) next="$next$dep " ;; esac
            done
        done
        todo=$next
    done
    mkdir -p "$work/debs"
    [ "$(id -u)" -ne 0 ] || ! id _apt >/dev/null 2>&1 || chown _apt "$work/debs"
    # shellcheck disable=SC2046,SC2086  # one word per package
    (cd "$work/debs" && apt-get download -q $(printf "%s$suffix " $seen)) ||
        fail "cannot download the guest's packages:$seen"
    rm -rf "$cache/userland" "$cache/userland.packages"
    mkdir -p "$cache/userland"
    for deb in "$work"/debs/*.deb; do
        dpkg-deb -x "$deb" "$cache/userland"
    done
    # Documentation and the C library's character set modules: none of it runs.
    rm -rf "$cache/userland/usr/share" "$cache/userland/usr/lib/$triple/gconv"
    echo "${userland[*]}" > "$cache/userland.packages"
    echo "vm.kernel: guest user space ($arch):$seen"
fi
echo "$package $version" > "$cache/release"
echo "vm.kernel: $package ($version), modules: $(tr '\n' ' ' < "$cache/modules.load")"
