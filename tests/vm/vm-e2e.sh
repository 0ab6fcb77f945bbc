#!/usr/bin/env bash
# e2e.vm, e2e.vm-arm: the programs on a real kernel's wireless stack. Boots Debian's
# kernel of ARCH (fetched into CACHE by fetch-kernel.sh) in qemu under TCG with an
# initramfs of busybox, the simulated radios' modules, Debian's hostapd, iw and
# rfkill, the two programs given and the shared libraries they use; guest-init.sh
# does the checks and says PASS or FAIL on the console. On amd64 it also hands its
# verdict out through the isa-debug-exit port, so qemu ends with (status << 1) | 1:
# 1 when the guest passed; ARM's virt machine has no such port, so there the guest
# powers off (qemu ends with 0) and its last "vm:" line is the verdict. The console
# goes to a log that is printed when the test fails.
#
#   vm-e2e.sh CACHE TARNVALE CECTL [ARCH]     ARCH: amd64 (default) or armhf
set -u
cache=$1
tarnvale=$2
cectl=$3
arch=${4:-amd64}
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "e2e.vm: FAIL: $*"
    exit 1
}

[ -f "$cache/release" ] || fail "no kernel in $cache (the vm.kernel fixture fetches it)"
case $arch in
    amd64)
        # shellcheck disable=SC2054  # the commas are the device's options
        qemu=(qemu-system-x86_64 -machine pc -cpu max -device isa-debug-exit,iobase=0xf4,iosize=0x04)
        console=ttyS0 package="Debian's qemu-system-x86"
        tools=/ ;;
    armhf)
        qemu=(qemu-system-arm -machine virt -cpu cortex-a15)
        console=ttyAMA0 package="Debian's qemu-system-arm"
        tools=$cache/userland/
        [ -d "$tools" ] || fail "no armhf user space in $cache/userland (fetch-kernel.sh CACHE armhf)"
        command -v readelf >/dev/null || fail "readelf is missing (Debian's binutils)" ;;
    *) fail "no VM test for the architecture $arch" ;;
esac
command -v "${qemu[0]}" >/dev/null || fail "${qemu[0]} is missing ($package)"
# tool NAME: where the guest's tool NAME is, under $tools.
tool() {
    local dir
    for dir in usr/sbin sbin usr/bin bin; do
        [ -x "$tools$dir/$1" ] && echo "$tools$dir/$1" && return
    done
    fail "$1 is missing under $tools (Debian's busybox-static, hostapd, iw, rfkill)"
}
for name in busybox hostapd iw rfkill; do
    tool "$name" >/dev/null || exit 1
done
[ -x /bin/busybox ] || fail "/bin/busybox is missing (Debian's busybox-static)"
! ldd /bin/busybox >/dev/null 2>&1 || fail "/bin/busybox is not static (install busybox-static)"

work=$(mktemp -d "${TMPDIR:-/tmp}/e2e-vm.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,run,etc,lib/modules,usr/bin,usr/sbin}

# put FILE DEST: FILE into the guest at DEST, with the shared libraries it uses:
# on amd64 at the paths the host's loader found them; on a foreign architecture
# they are the guest's user space's own, and each one FILE needs must be there.
put() {
    cp -L "$1" "$root$2" || fail "cannot copy $1"
    local lib
    if [ "$arch" != amd64 ]; then
        for lib in $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
            [ -e "$root/lib/arm-linux-gnueabihf/$lib" ] || [ -e "$root/usr/lib/arm-linux-gnueabihf/$lib" ] ||
                fail "$1 needs $lib, which the guest's user space lacks (fetch-kernel.sh's list)"
        done
        return
    fi
    for lib in $(ldd "$1" 2>/dev/null | grep -o '/[^ ]*'); do
        [ -e "$root$lib" ] && continue
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib" || fail "cannot copy $lib"
    done
}
if [ "$arch" = amd64 ]; then
    cp /bin/busybox "$root/bin/busybox"
else
    cp -a "$tools". "$root/" || fail "cannot copy the guest's user space"
fi
cp "$here/guest-init.sh" "$root/init"
cp "$here/guest-lib.sh" "$root/lib/vm-guest.sh"
chmod 755 "$root/init"
cp "$cache"/modules/* "$cache/modules.load" "$root/lib/modules/"
for tool in hostapd iw rfkill; do
    put "$(tool "$tool")" "/usr/sbin/$tool"
done
# A sanitizer build's options (from the test preset) hold in the guest too.
for name in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS LSAN_OPTIONS; do
    [ -n "${!name:-}" ] && printf "export %s='%s'\n" "$name" "${!name}"
done > "$root/etc/sanitizers"
put "$tarnvale" /usr/bin/tarnvale
# The linux device is a module the program opens from ../lib/ce/ beside its bin/, with
# the libraries (libnl) only it links.
device_module=$(dirname "$tarnvale")/../lib/ce/ce-device-linux.so
[ -f "$device_module" ] || fail "no $device_module (build the ce_device_linux target)"
mkdir -p "$root/usr/lib/ce"
put "$device_module" /usr/lib/ce/ce-device-linux.so
put "$cectl" /usr/bin/cectl
(cd "$root" && find . | /bin/busybox cpio -o -H newc 2>/dev/null) > "$work/initrd" ||
    fail "cannot make the initramfs"

log=$work/console.log
started=$SECONDS
timeout 240 "${qemu[@]}" -nodefaults -no-user-config -accel tcg \
    -smp 2 -m 512 -display none -no-reboot -serial "file:$log" \
    -kernel "$cache/vmlinuz" -initrd "$work/initrd" \
    -append "console=$console quiet panic=-1 rdinit=/init" < /dev/null
status=$?
elapsed=$((SECONDS - started))

verdict=
case $arch:$status in
    amd64:1 | armhf:0)
        # What the guest said: its verdict where no exit port carries it.
        if grep -q "^vm: .*] FAIL: " "$log"; then
            verdict="a check in the guest failed"
        elif ! grep -q "^vm: .*] PASS" "$log"; then
            verdict="the guest ended without saying PASS (a panic?)"
        fi ;;
    amd64:3) verdict="a check in the guest failed" ;;
    *:124) verdict="the VM did not end within 240 s" ;;
    amd64:*) verdict="the VM ended without a verdict (qemu exit $status: panic, or no /dev/port?)" ;;
    *) verdict="qemu failed (exit $status)" ;;
esac
if [ -n "$verdict" ]; then
    echo "--- console ($(cat "$cache/release")):"
    cat "$log"
    fail "$verdict, after ${elapsed}s"
fi
grep '^vm: ' "$log"
echo "e2e.vm: passed in ${elapsed}s on $(cat "$cache/release")"
