#!/usr/bin/env bash
# e2e.vm-nm: the linux device beside the real NetworkManager. Boots the kernel of the
# VM test (KERNEL-CACHE, fetched by fetch-kernel.sh) under qemu (TCG) with an initramfs
# of busybox, the simulated radios, Debian's hostapd, iw and rfkill, and Debian's
# NetworkManager 1.42 with what it needs to run (systemd-udevd, a system bus,
# wpa_supplicant); guest-nm.sh does the checks. NetworkManager's packages are fetched
# with apt-get download into CACHE once and unpacked into the guest only: never
# installed here. The verdict leaves through the isa-debug-exit port as in e2e.vm
# (qemu ends with 1 when the guest passed); the console log is printed on failure.
#
#   vm-nm-e2e.sh KERNEL-CACHE CACHE TARNVALE CECTL
set -u
kernel=$1
cache=$2
tarnvale=$3
cectl=$4
here=$(cd "$(dirname "$0")" && pwd)
multiarch=lib/x86_64-linux-gnu

fail() {
    echo "e2e.vm-nm: FAIL: $*"
    exit 1
}

# NetworkManager, its device plugin for Wi-Fi and nmcli, the libraries of theirs that a
# machine without NetworkManager lacks, wpa_supplicant and udev. The rest of what they
# link (GLib, GnuTLS, libsystemd...) comes from this machine, as for the other programs.
packages=(network-manager libnm0 libmm-glib0 libndp0 libnewt0.52 libteamdctl0 libjansson4
    libbluetooth3 libcurl3-gnutls wpasupplicant udev)

[ -f "$kernel/release" ] || fail "no kernel in $kernel (the vm.kernel fixture fetches it)"
command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 is missing (Debian's qemu-system-x86)"
for tool in /bin/busybox /usr/sbin/hostapd /usr/sbin/iw /usr/sbin/rfkill /usr/bin/dbus-daemon; do
    [ -x "$tool" ] || fail "$tool is missing (Debian's busybox-static, hostapd, iw, rfkill, dbus-daemon)"
done

if [ "$(cat "$cache/packages" 2>/dev/null)" != "${packages[*]}" ]; then
    { command -v apt-get && command -v dpkg-deb; } >/dev/null ||
        fail "needs apt-get and dpkg-deb (a Debian machine) to fetch NetworkManager"
    rm -rf "$cache"
    mkdir -p "$cache/debs"
    # As root, apt downloads as its own user, who must be able to write there.
    [ "$(id -u)" -ne 0 ] || ! id _apt >/dev/null 2>&1 || chown _apt "$cache/debs"
    echo "e2e.vm-nm: downloading ${packages[*]}"
    (cd "$cache/debs" && apt-get download -q "${packages[@]}" >/dev/null) ||
        fail "cannot download ${packages[*]} with apt-get (no package lists, or no network)"
    for deb in "$cache"/debs/*.deb; do
        dpkg-deb -x "$deb" "$cache/stage" || fail "cannot unpack $deb"
    done
    # Only the Wi-Fi device plugin: the others need libraries the guest has no use for.
    find "$cache/stage/usr/$multiarch/NetworkManager" -name 'libnm-*.so' ! -name 'libnm-device-plugin-wifi.so' -delete
    rm -rf "$cache/debs" "$cache/stage/usr/share/doc" "$cache/stage/usr/share/man" "$cache/stage/usr/share/locale"
    echo "${packages[*]}" > "$cache/packages"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/e2e-vm-nm.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,run,etc,var,lib/modules,usr/bin,usr/sbin,usr/lib/ce}
cp -a "$cache/stage/." "$root/" || fail "cannot copy NetworkManager's packages"

# put FILE DEST: FILE into the guest at DEST (none: where it is already), with the shared
# libraries it uses that the guest lacks, from this machine at the paths its loader found.
put() {
    local file=$1 lib
    if [ -n "${2:-}" ]; then
        mkdir -p "$root$(dirname "$2")"
        cp -L "$1" "$root$2" || fail "cannot copy $1"
        file=$root$2
    fi
    ! LD_LIBRARY_PATH="$root/usr/$multiarch:$root/$multiarch" ldd "$file" 2>/dev/null | grep 'not found' ||
        fail "$file needs a library nobody has"
    for lib in $(LD_LIBRARY_PATH="$root/usr/$multiarch:$root/$multiarch" ldd "$file" 2>/dev/null | grep -o '/[^ ]*'); do
        case $lib in "$root"/*) continue ;; esac
        [ -e "$root$lib" ] && continue
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib" || fail "cannot copy $lib"
    done
}
cp /bin/busybox "$root/bin/busybox"
cp "$here/guest-nm.sh" "$root/init"
cp "$here/guest-lib.sh" "$root/lib/vm-guest.sh"
chmod 755 "$root/init"
cp "$kernel"/modules/* "$kernel/modules.load" "$root/lib/modules/"
for tool in hostapd iw rfkill; do
    put "/usr/sbin/$tool" "/usr/sbin/$tool"
done
put /usr/bin/dbus-daemon /usr/bin/dbus-daemon
for file in usr/sbin/NetworkManager usr/bin/nmcli sbin/wpa_supplicant bin/udevadm \
    "usr/$multiarch/NetworkManager"/*/libnm-device-plugin-wifi.so; do
    put "$root/$file"
done
# A sanitizer build's options (from the test preset) hold in the guest too.
for name in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS LSAN_OPTIONS; do
    [ -n "${!name:-}" ] && printf "export %s='%s'\n" "$name" "${!name}"
done > "$root/etc/sanitizers"
put "$tarnvale" /usr/bin/tarnvale
device_module=$(dirname "$tarnvale")/../lib/ce/ce-device-linux.so
[ -f "$device_module" ] || fail "no $device_module (build the ce_device_linux target)"
put "$device_module" /usr/lib/ce/ce-device-linux.so
put "$cectl" /usr/bin/cectl
# The loader's name resolution (the system bus resolves users by name) and the users.
for file in /$multiarch/libnss_files.so.2; do
    [ -e "$file" ] && put "$file" "$file"
done
(cd "$root" && find . | /bin/busybox cpio -o -H newc 2>/dev/null) > "$work/initrd" ||
    fail "cannot make the initramfs"

log=$work/console.log
started=$SECONDS
# shellcheck disable=SC2054  # the commas are the device's options
timeout 300 qemu-system-x86_64 -machine pc -cpu max -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -nodefaults -no-user-config -accel tcg \
    -smp 2 -m 1024 -display none -no-reboot -serial "file:$log" \
    -kernel "$kernel/vmlinuz" -initrd "$work/initrd" \
    -append "console=ttyS0 quiet panic=-1 rdinit=/init" < /dev/null
status=$?
elapsed=$((SECONDS - started))
case $status in
    1) verdict= ;;
    3) verdict="a check in the guest failed" ;;
    124) verdict="the VM did not end within 300 s" ;;
    *) verdict="the VM ended without a verdict (qemu exit $status)" ;;
esac
if [ -n "$verdict" ]; then
    echo "--- console ($(cat "$kernel/release")):"
    cat "$log"
    fail "$verdict, after ${elapsed}s"
fi
grep '^vm: ' "$log"
echo "e2e.vm-nm: passed in ${elapsed}s on $(cat "$kernel/release")"
