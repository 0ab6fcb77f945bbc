#!/usr/bin/env bash
# e2e.vm: the programs on a real kernel's wireless stack. Boots Debian's kernel
# (fetched into CACHE by fetch-kernel.sh) in qemu under TCG with an initramfs of
# busybox, the simulated radios' modules, Debian's hostapd, iw and rfkill, the
# two programs given and the shared libraries they use; guest-init.sh does the checks
# and hands its verdict out through the isa-debug-exit port, so qemu ends with
# (status << 1) | 1: 1 when the guest passed. The console goes to a log that is
# printed when the test fails.
#
#   vm-e2e.sh CACHE TARNVALE CECTL
set -u
cache=$1
tarnvale=$2
cectl=$3
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "e2e.vm: FAIL: $*"
    exit 1
}

[ -f "$cache/release" ] || fail "no kernel in $cache (the vm.kernel fixture fetches it)"
command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 is missing (Debian's qemu-system-x86)"
for tool in /bin/busybox /usr/sbin/hostapd /usr/sbin/iw /usr/sbin/rfkill; do
    [ -x "$tool" ] || fail "$tool is missing (Debian's busybox-static, hostapd, iw, rfkill)"
done
! ldd /bin/busybox >/dev/null 2>&1 || fail "/bin/busybox is not static (install busybox-static)"

work=$(mktemp -d "${TMPDIR:-/tmp}/e2e-vm.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,run,etc,lib/modules,usr/bin,usr/sbin}

# put FILE DEST: FILE into the guest at DEST, with the shared libraries it uses
# at the paths the host's loader found them.
put() {
    cp -L "$1" "$root$2" || fail "cannot copy $1"
    local lib
    for lib in $(ldd "$1" 2>/dev/null | grep -o '/[^ ]*'); do
        [ -e "$root$lib" ] && continue
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib" || fail "cannot copy $lib"
    done
}
cp /bin/busybox "$root/bin/busybox"
cp "$here/guest-init.sh" "$root/init"
chmod 755 "$root/init"
cp "$cache"/modules/* "$cache/modules.load" "$root/lib/modules/"
for tool in hostapd iw rfkill; do
    put "/usr/sbin/$tool" "/usr/sbin/$tool"
done
# A sanitizer build's options (from the test preset) hold in the guest too.
for name in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS LSAN_OPTIONS; do
    [ -n "${!name:-}" ] && printf "export %s='%s'\n" "$name" "${!name}"
done > "$root/etc/sanitizers"
put "$tarnvale" /usr/bin/tarnvale
put "$cectl" /usr/bin/cectl
(cd "$root" && find . | /bin/busybox cpio -o -H newc 2>/dev/null) > "$work/initrd" ||
    fail "cannot make the initramfs"

log=$work/console.log
started=$SECONDS
timeout 240 qemu-system-x86_64 -nodefaults -no-user-config -machine pc -accel tcg -cpu max \
    -smp 2 -m 512 -display none -no-reboot -serial "file:$log" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -kernel "$cache/vmlinuz" -initrd "$work/initrd" \
    -append "console=ttyS0 quiet panic=-1 rdinit=/init" < /dev/null
status=$?
elapsed=$((SECONDS - started))

verdict=
case $status in
    1) grep -q "^vm: .*] PASS" "$log" || verdict="the guest left with 0 but did not say PASS" ;;
    3) verdict="a check in the guest failed" ;;
    124) verdict="the VM did not end within 240 s" ;;
    *) verdict="the VM ended without a verdict (qemu exit $status: panic, or no /dev/port?)" ;;
esac
if [ -n "$verdict" ]; then
    echo "--- console ($(cat "$cache/release")):"
    cat "$log"
    fail "$verdict, after ${elapsed}s"
fi
grep '^vm: ' "$log"
echo "e2e.vm: passed in ${elapsed}s on $(cat "$cache/release")"
