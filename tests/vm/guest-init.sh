#!/bin/busybox sh
# The VM test's /init: PID 1 of a guest that has only busybox, the simulated
# radios' modules, Debian's hostapd, iw and rfkill, and the programs under test.
# Its verdict leaves the VM through the isa-debug-exit port (0xf4): 0 when every
# check passed, 1 otherwise. Lines starting with "vm:" are the test's own.
/bin/busybox --install -s /bin
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mkdir -p /run /var/run

say() { echo "vm: [$(cut -d" " -f1 /proc/uptime)] $*"; }

# leave STATUS: the verdict to the host, then nothing more.
leave() {
    sync
    printf "\\$(printf '%03o' "$1")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
    poweroff -f
}

fail() {
    say "FAIL: $*"
    say "--- kernel log (last lines):"
    dmesg | tail -n 30
    for f in /tmp/hostapd.log /tmp/tarnvale.err; do
        [ -s "$f" ] || continue
        say "--- $f:"
        tail -n 30 "$f"
    done
    leave 1
}

# wait_for WHAT COMMAND...: COMMAND succeeds within 10 s, or the test fails.
wait_for() {
    what=$1
    shift
    i=0
    while ! "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        [ "$i" -le 200 ] || fail "timed out waiting for $what"
        usleep 50000
    done
}

# --- two simulated radios: phy0 (wlan0) is the one under test, phy1 (wlan1) the AP
while read -r module; do
    case $module in
        mac80211_hwsim.ko) insmod "/lib/modules/$module" radios=2 ;;
        *) insmod "/lib/modules/$module" ;;
    esac || fail "insmod $module"
done < /lib/modules/modules.load
ip link set lo up
wait_for "wlan0 and wlan1" test -e /sys/class/net/wlan0/phy80211 -a -e /sys/class/net/wlan1/phy80211
[ -c /dev/rfkill ] || fail "no /dev/rfkill"
phy=$(basename "$(readlink /sys/class/net/wlan0/phy80211)")
[ "$phy" = phy0 ] || fail "wlan0 is on $phy, expected phy0"
rfkill_of() {
    set -- /sys/class/ieee80211/"$1"/rfkill*
    [ -e "$1" ] || fail "no rfkill switch for $1"
    echo "${1##*/rfkill}"
}
id0=$(rfkill_of phy0)
id1=$(rfkill_of phy1)
say "radios up: phy0 is rfkill$id0, phy1 is rfkill$id1"

# soft0 / rfkill0: phy0's soft block as sysfs and as rfkill(8) see it.
soft0() { cat "/sys/class/rfkill/rfkill$id0/soft"; }
rfkill0() { rfkill -rn -o SOFT list "$id0"; }
kernel_says() {
    [ "$(soft0)" = "$1" ] || fail "/sys/class/rfkill/rfkill$id0/soft is $(soft0), expected $1"
    case $1 in 1) want=blocked ;; *) want=unblocked ;; esac
    [ "$(rfkill0)" = "$want" ] || fail "rfkill says phy0 is '$(rfkill0)', expected $want"
}
kernel_says 0

# --- an open access point on wlan1, and wlan0 associated with it
cat > /tmp/hostapd.conf <<'EOF'
interface=wlan1
driver=nl80211
ssid=tarnvale-vm
hw_mode=g
channel=6
EOF
hostapd -B -P /run/hostapd.pid -f /tmp/hostapd.log /tmp/hostapd.conf >/dev/null || fail "hostapd would not start"
ap_up() { iw dev wlan1 info | grep -q 'type AP'; }
wait_for "the access point on wlan1" ap_up
ip link set wlan0 up || fail "wlan0 would not come up"
say "AP up"
iw dev wlan0 connect tarnvale-vm 2437 || fail "iw dev wlan0 connect failed"
associated() { iw dev wlan0 link | grep -q 'SSID: tarnvale-vm'; }
wait_for "wlan0 to associate" associated
say "wlan0 associated with tarnvale-vm"

# --- the kernel's own switch, from outside: each block and unblock lands
i=0
while [ "$i" -lt 100 ]; do
    rfkill block "$id0" || fail "rfkill block $id0"
    rfkill unblock "$id0" || fail "rfkill unblock $id0"
    i=$((i + 1))
done
kernel_says 0
[ "$(cat "/sys/class/rfkill/rfkill$id1/soft")" = 0 ] || fail "phy1 was blocked too"

say "PASS"
leave 0
