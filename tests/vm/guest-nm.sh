#!/bin/busybox sh
# shellcheck shell=dash
# e2e.vm-nm's /init: PID 1 of a guest with busybox, the simulated radios, hostapd, iw,
# rfkill, NetworkManager (with systemd-udevd, a system bus and wpa_supplicant) and the
# programs under test. wlan1 is the access point's radio, which NetworkManager leaves
# alone; wlan0 is NetworkManager's, and Tarnvale's. The verdict is a "vm:" line, PASS
# or FAIL, and the isa-debug-exit port's 0 or 1.
# shellcheck source-path=SCRIPTDIR source=guest-lib.sh  # copied there by the host script
. /lib/vm-guest.sh
guest_setup
mount -t tmpfs tmpfs /run
# NetworkManager and udev look in both.
ln -sfn /run /var/run
mkdir -p /var/lib/NetworkManager /run/dbus /etc/NetworkManager/system-connections
fail() {
    {
        say "FAIL: $*"
        for f in /tmp/nm.log /tmp/wpa.log /tmp/hostapd.log /tmp/tarnvale.err /tmp/user.err; do
            [ -s "$f" ] || continue
            say "--- $f (last lines):"
            tail -n 40 "$f"
        done
        say "--- nmcli: $(nmcli -t general 2>&1) / $(nmcli -t device 2>&1 | tr '\n' ' ')"
        say "--- rfkill: $(rfkill -rn 2>&1 | tr '\n' ';')"
        say "--- /tmp: $(ls -la /tmp)"
        ps
    } >/dev/console 2>&1
    leave 1
}

# --- users and the machine's identity, which the bus and NetworkManager ask for
printf 'root:x:0:0:root:/root:/bin/sh\nuser:x:1000:1000::/tmp:/bin/sh\n' > /etc/passwd
printf 'root:x:0:\nuser:x:1000:\n' > /etc/group
echo "0123456789abcdef0123456789abcdef" > /etc/machine-id

# --- two simulated radios and the access point on wlan1
ip link set lo up
load_radios
start_ap
say "AP up on wlan1"
# ap_back: the access point after its radio was blocked and unblocked (hostapd may not
# come back by itself).
ap_enabled() { ap_up && grep -q 'AP-ENABLED' /tmp/hostapd.log; }
ap_back() {
    if ! ap_enabled; then
        kill "$(cat /run/hostapd.pid)" 2>/dev/null
        sleep 1
        : > /tmp/hostapd.log
        hostapd -B -P /run/hostapd.pid -f /tmp/hostapd.log /tmp/hostapd.conf >/dev/null ||
            fail "hostapd would not restart"
    fi
    wait_for "the access point on wlan1 again" ap_enabled
}
id0=$(rfkill_of phy0)
id1=$(rfkill_of phy1)

# --- udev (without its database NetworkManager leaves wlan0 unmanaged), the system bus,
# wpa_supplicant, then NetworkManager from a clean state
/lib/systemd/systemd-udevd --daemon || fail "systemd-udevd would not start"
udevadm trigger --action=add >/dev/null 2>&1
udevadm settle --timeout=30 || fail "udevadm settle"
cat > /etc/dbus-system.conf <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file=/etc/dbus-system.conf --nofork --nopidfile >/tmp/dbus.log 2>&1 &
wait_for "the system bus" test -S /run/dbus/system_bus_socket
wpa_supplicant -u -f /tmp/wpa.log >/dev/null 2>&1 &
# Root asks NetworkManager without polkit (the guest has no polkitd), and NetworkManager
# refuses every other user; the access point's radio stays unmanaged.
cat > /etc/NetworkManager/NetworkManager.conf <<'EOF'
[main]
plugins=keyfile
auth-polkit=root-only
dhcp=internal
no-auto-default=*
[keyfile]
unmanaged-devices=interface-name:wlan1
EOF
cat > /etc/NetworkManager/system-connections/tarnvale-vm.nmconnection <<'EOF'
[connection]
id=tarnvale-vm
uuid=5a1e4d9c-1b0e-4b7a-9f3c-0d2c3e4f5a6b
type=wifi
interface-name=wlan0
autoconnect=true
[wifi]
mode=infrastructure
ssid=tarnvale-vm
[ipv4]
method=disabled
[ipv6]
method=ignore
EOF
chmod 600 /etc/NetworkManager/system-connections/tarnvale-vm.nmconnection
NetworkManager --debug --log-level=INFO >/tmp/nm.log 2>&1 &
connected() { [ "$(nmcli -t -g GENERAL.STATE device show wlan0)" = "100 (connected)" ]; }
# About 6 s to start and 4-6 s to connect under TCG.
wait_up_to 60 "NetworkManager to connect wlan0" connected
say "NetworkManager $(nmcli -t -g VERSION general 2>/dev/null) connected wlan0 to tarnvale-vm"
# It applies its saved switch to every radio about 1 s after it starts: let that pass.
sleep 2

# --- Tarnvale on the linux device, headless, with its control socket
sock=/tmp/control
# shellcheck disable=SC2119  # no arguments: the program as it is
start_tarnvale
radio() { [ "$(nmcli radio wifi)" = "$1" ]; }
shows 1000 "WiFi is enabled."
shows 1002 "Disable"

# --- NetworkManager's switch off: every radio blocked, the dialog follows
nmcli radio wifi off || fail "nmcli radio wifi off"
shows 1000 "WiFi is disabled."
shows 1002 "Enable"
say "nmcli radio wifi off: WiFi is disabled. / Enable"

# --- the radios unblocked behind its back: NetworkManager keeps Wi-Fi off, and so
# does the dialog
rfkill unblock wifi || fail "rfkill unblock wifi"
unblocked() { ! rfkill -rn -o TYPE,SOFT | grep -q '^wlan blocked'; }
wait_for "rfkill to unblock every radio" unblocked
sleep 2
radio disabled || fail "NetworkManager's switch is $(nmcli radio wifi) after rfkill unblock"
connected && fail "wlan0 is connected with NetworkManager's switch off"
shows 1000 "WiFi is disabled."
shows 1002 "Enable"
say "rfkill unblock wifi: phys unblocked, NetworkManager's switch off, dialog still WiFi is disabled."
ap_back

# --- a user NetworkManager refuses: Enable fails with 5 (ERROR_ACCESS_DENIED), nothing
# changes, and that user's dialog keeps its state. The control socket answers its own
# user only, so that user's checks are a script of their own.
chmod 666 /dev/rfkill
cat > /tmp/user-checks <<'EOF'
ce() { cectl --socket /tmp/user-control "$@"; }
i=0
until ce windows >/dev/null 2>&1; do
    i=$((i + 1)); [ "$i" -le 100 ] || { echo "no control socket"; exit 1; }; usleep 100000
done
ce wait-text 1000 "WiFi is disabled." --timeout 10000 >/dev/null || { echo "at start: $(ce windows)"; exit 1; }
answer=$(ce power wlan0 D0 2>&1)
case $answer in *"error 5)"*) ;; *) echo "cectl power wlan0 D0: $answer, expected error 5"; exit 1 ;; esac
ce click 1002 >/dev/null || { echo "cectl click 1002 failed"; exit 1; }
sleep 1
ce wait-text 1000 "WiFi is disabled." --timeout 10000 >/dev/null || { echo "after Enable: $(ce windows)"; exit 1; }
ce wait-text 1002 "Enable" --timeout 10000 >/dev/null || { echo "after Enable: $(ce windows)"; exit 1; }
ce key esc >/dev/null
EOF
su user -c "CE_DEVICE=linux CE_DISPLAY=headless CE_CONTROL=/tmp/user-control tarnvale </dev/null >/tmp/user.err 2>&1" </dev/null &
answer=$(su user -c "sh /tmp/user-checks" </dev/null 2>&1) || fail "the user's dialog: $answer"
radio disabled || fail "NetworkManager's switch is $(nmcli radio wifi) after a refused Enable"
unblocked || fail "a refused Enable blocked a radio"
say "a user NetworkManager refuses: cectl power says error 5, Enable changes nothing"

# --- the dialog's Enable turns NetworkManager's switch on: it reconnects
ce click 1002 >/dev/null || fail "cectl click 1002"
wait_for "NetworkManager's switch on" radio enabled
shows 1000 "WiFi is enabled."
shows 1002 "Disable"
wait_up_to 60 "NetworkManager to reconnect wlan0" connected
say "Enable: NetworkManager's switch on, wlan0 reconnected, dialog WiFi is enabled. / Disable"

# --- another radio blocked (here the access point's): NetworkManager's switch reads off
# for every radio, so the dialog reads disabled with phy0 unblocked, and enabled again
rfkill block "$id1" || fail "rfkill block $id1"
shows 1000 "WiFi is disabled."
shows 1002 "Enable"
[ "$(rfkill -rn -o SOFT list "$id0")" = unblocked ] || fail "phy0 is blocked too"
rfkill unblock "$id1" || fail "rfkill unblock $id1"
shows 1000 "WiFi is enabled."
shows 1002 "Disable"
say "phy1 blocked: dialog WiFi is disabled. with phy0 unblocked; unblocked: enabled again"
ap_back
wait_up_to 60 "NetworkManager to reconnect wlan0 again" connected

# Idle beside a connected NetworkManager, no thread of the program wakes: the device's
# D-Bus connection sits in its reader's epoll, and no signal it asked for comes.
sleep 2
expect_idle "$pid" "beside NetworkManager"

ce key esc >/dev/null || fail "cectl key esc"
wait_for "tarnvale to end" test ! -d "/proc/$pid"
say "PASS"
leave 0
