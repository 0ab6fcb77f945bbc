# shellcheck shell=dash
# What the VM tests' /init scripts share (sourced; busybox sh): the verdict's way out,
# waiting, the simulated radios, the access point and the idle check. Each script
# defines fail WHY (its own logs to show) before it uses these.

# The guest's first steps: busybox's commands on the PATH, the kernel's file systems.
guest_setup() {
    /bin/busybox --install -s /bin
    export PATH=/usr/sbin:/usr/bin:/sbin:/bin
    mount -t proc proc /proc
    mount -t sysfs sysfs /sys
    mount -t devtmpfs devtmpfs /dev
    mount -t tmpfs tmpfs /tmp
}

say() { echo "vm: [$(cut -d" " -f1 /proc/uptime)] $*"; }

# leave STATUS: the verdict to the host, then nothing more.
leave() {
    sync
    # shellcheck disable=SC2059  # the format is the octal escape of the status byte
    case $(uname -m) in
        x86_64 | i?86) printf "\\$(printf '%03o' "$1")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null ;;
    esac
    poweroff -f
}

# wait_up_to SECONDS WHAT COMMAND...: COMMAND succeeds within SECONDS, or the test fails.
wait_up_to() {
    limit=$(($1 * 20))
    what=$2
    shift 2
    i=0
    while ! "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        [ "$i" -le "$limit" ] || fail "timed out waiting for $what"
        usleep 50000
    done
}
# wait_for WHAT COMMAND...: within 10 s.
wait_for() { wait_up_to 10 "$@"; }

# Two simulated radios, phy0 (wlan0) and phy1 (wlan1), with the modules they need.
load_radios() {
    while read -r module; do
        case $module in
            mac80211_hwsim.ko) insmod "/lib/modules/$module" radios=2 ;;
            *) insmod "/lib/modules/$module" ;;
        esac || fail "insmod $module"
    done < /lib/modules/modules.load
    wait_for "wlan0 and wlan1" test -e /sys/class/net/wlan0/phy80211 -a -e /sys/class/net/wlan1/phy80211
}

# rfkill_of PHY: the index of the phy's rfkill switch.
rfkill_of() {
    set -- /sys/class/ieee80211/"$1"/rfkill*
    [ -e "$1" ] || fail "no rfkill switch for $1"
    echo "${1##*/rfkill}"
}

# An open access point, tarnvale-vm, on wlan1 (hostapd's log in /tmp/hostapd.log).
ap_up() { iw dev wlan1 info | grep -q 'type AP'; }
start_ap() {
    cat > /tmp/hostapd.conf <<'CONF'
interface=wlan1
driver=nl80211
ssid=tarnvale-vm
hw_mode=g
channel=6
CONF
    hostapd -B -P /run/hostapd.pid -f /tmp/hostapd.log /tmp/hostapd.conf >/dev/null ||
        fail "hostapd would not start"
    wait_for "the access point on wlan1" ap_up
}

# start_tarnvale [VAR=VALUE...]: the program on the linux device, headless, with the
# sanitizer options of its build and its control socket at $sock; $pid is its process.
# ce: cectl on that socket; shows ID TEXT: the control's text becomes TEXT within 10 s.
start_tarnvale() {
    # shellcheck disable=SC1091  # written by the host script, in the guest only
    . /etc/sanitizers
    # shellcheck disable=SC2154  # sock: the socket path the sourcing script chose
    env CE_DEVICE=linux CE_DISPLAY=headless CE_CONTROL="$sock" "$@" \
        tarnvale </dev/null >/tmp/tarnvale.err 2>&1 &
    pid=$!
    wait_for "tarnvale's control socket" listening
}
ce() { cectl --socket "$sock" "$@"; }
alive() { [ -d "/proc/$pid" ] || fail "tarnvale ended early"; }
listening() { alive && ce windows; }
shows() {
    alive
    ce wait-text "$1" "$2" --timeout 10000 >/dev/null ||
        fail "control $1 does not read '$2': $(ce windows)"
}

# expect_idle PID [WHERE]: no thread of the process wakes for 1 s (every thread's count
# of context switches stays as it was); not under ThreadSanitizer, whose own thread wakes.
expect_idle() {
    if grep -q libtsan "/proc/$1/maps"; then
        say "idle: not checked, ThreadSanitizer's own thread wakes ten times a second"
        return
    fi
    before=$(idle_switches "$1")
    sleep 1
    after=$(idle_switches "$1")
    [ "$before" = "$after" ] || fail "a thread woke while idle:
$before
1 s later:
$after"
    say "idle for 1 s${2:+ $2}: no thread woke"
}
idle_switches() {
    for task in "/proc/$1"/task/*; do
        echo "thread ${task##*/}: $(grep ctxt_switches "$task/status" | tr -s '\t\n' '  ')"
    done
}
