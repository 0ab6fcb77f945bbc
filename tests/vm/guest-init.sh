#!/bin/busybox sh
# shellcheck shell=dash
# The VM test's /init: PID 1 of a guest that has only busybox, the simulated
# radios' modules, Debian's hostapd, iw and rfkill, and the programs under test.
# The program starts before any radio's module is loaded (rfkill is one of them, on
# Debian's kernel), so the radios it shows and switches are ones that came later.
# Its verdict is a "vm:" line, PASS or FAIL, on the console, and where the machine has the
# isa-debug-exit port (0xf4, on x86) it leaves through that too: 0 when every
# check passed, 1 otherwise. Lines starting with "vm:" are the test's own.
# shellcheck source-path=SCRIPTDIR source=guest-lib.sh  # copied there by the host script
. /lib/vm-guest.sh
guest_setup
mkdir -p /run /var/run

# fail WHY: also from inside $(...), hence straight to the console.
fail() {
    {
        say "FAIL: $*"
        say "--- kernel log (last lines):"
        dmesg | tail -n 30
        for f in /tmp/hostapd.log /tmp/tarnvale.err /tmp/tarnvale2.err /tmp/trace; do
            [ -s "$f" ] || continue
            say "--- $f (last lines):"
            tail -n 30 "$f"
        done
    } >/dev/console 2>&1
    leave 1
}

# --- Tarnvale on the linux device, headless, with its control socket and a trace,
# on a machine without a radio yet
sock=/tmp/control
trace=/tmp/trace
start_tarnvale CE_TRACE=$trace
# texts WHAT: the texts the program gave the status (WiFi) or the button (able),
# one a line, in order, from its trace.
texts() {
    case $1 in
        status) sed -n 's/.*SetWindowTextW(0x[0-9a-f]*, "WiFi is \([a-z]*\)\.").*/\1/p' "$trace" ;;
        button) sed -n 's/.*SetWindowTextW(0x[0-9a-f]*, "\([A-Za-z]*able\)").*/\1/p' "$trace" ;;
    esac
}
# expect_texts WHAT EXPECTED: the whole sequence, one word a line.
expect_texts() {
    echo "$2" > /tmp/expected
    texts "$1" > /tmp/shown
    cmp -s /tmp/expected /tmp/shown ||
        fail "the $1 got $(wc -l < /tmp/shown) texts, expected $(wc -l < /tmp/expected):
$(diff -U2 /tmp/expected /tmp/shown | head -n 20)"
}
# expect_changes WHAT EXPECTED: one text per change in EXPECTED (the states the
# kernel went through, in order), each showing the state of its own change or of a
# later one, never going back. The dialog asks the radio when a change's message
# is handled, so a program slower than rfkill(8) (an emulated CPU) shows a newer
# state early; where the program keeps pace, expect_texts holds the exact sequence.
expect_changes() {
    echo "$2" > /tmp/expected
    texts "$1" > /tmp/shown
    [ "$(wc -l < /tmp/shown)" = "$(wc -l < /tmp/expected)" ] ||
        fail "the $1 got $(wc -l < /tmp/shown) texts for $(wc -l < /tmp/expected) changes"
    late=$(awk 'NR == FNR { state[++n] = $0; next }
        { if (k < FNR) k = FNR
          while (k <= n && state[k] != $0) k++
          if (k > n) { print FNR ": " $0; exit } }' /tmp/expected /tmp/shown)
    [ -z "$late" ] || fail "the $1's text $late is no state the kernel had since that change"
}
# Told of a change, the dialog shows the radio's own state at that moment, so when it
# falls behind a fast run of changes (a slow CPU, emulation, a sanitizer) a text may
# already show a later change: every change gets its text, none shows an older state.
expect_burst() { expect_changes "$@"; }
adapter_is() {
    ce adapters | grep -q "{\"name\":\"wlan0\",\"wireless\":true,\"power\":\"$1\"}" ||
        fail "cectl adapters: $(ce adapters); expected wlan0 wireless at $1"
}
# The threads and descriptors of the program, once two looks 0.1 s apart agree.
resources() {
    # shellcheck disable=SC2012  # the task folders are numbers
    echo "threads: $(ls "/proc/$pid/task" | wc -l)"
    for fd in "/proc/$pid"/fd/*; do echo "fd ${fd##*/} -> $(readlink "$fd")"; done
}
settled_resources() {
    a=$(resources)
    i=0
    while usleep 100000; b=$(resources); [ "$a" != "$b" ]; do
        a=$b
        i=$((i + 1))
        [ "$i" -le 50 ] || fail "tarnvale's threads and descriptors do not settle"
    done
    echo "$a"
}

opened_rfkill() {
    for fd in "/proc/$pid"/fd/*; do [ "$(readlink "$fd")" = /dev/rfkill ] && return 0; done
    return 1
}
if [ -e /dev/rfkill ]; then
    rfkill_came=no   # a kernel with rfkill built in
    say "no radio yet (rfkill built into this kernel)"
else
    rfkill_came=yes
    grep -q '^CE_DEVICE=linux: no /dev/rfkill ' /tmp/tarnvale.err ||
        fail "no start-up line about the missing /dev/rfkill: $(cat /tmp/tarnvale.err)"
    say "no radio and no /dev/rfkill yet"
fi
shows 1000 "WiFi is disabled."
shows 1002 "Enable"
adapter_none() { ! ce adapters | grep -q '"wireless":true'; }
adapter_none || fail "cectl adapters lists a radio before any came: $(ce adapters)"

# --- now the radios come: two simulated ones, phy0 (wlan0) the one under test, phy1
# (wlan1) the AP, with rfkill and cfg80211 before them
load_radios
[ -c /dev/rfkill ] || fail "no /dev/rfkill"
# The device opened /dev/rfkill when the first radio came, and follows the radios.
wait_for "tarnvale to open /dev/rfkill" opened_rfkill
shows 1000 "WiFi is enabled."
shows 1002 "Disable"
phy=$(basename "$(readlink /sys/class/net/wlan0/phy80211)")
[ "$phy" = phy0 ] || fail "wlan0 is on $phy, expected phy0"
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
start_ap
ip link set wlan0 up || fail "wlan0 would not come up"
say "AP up"
iw dev wlan0 connect tarnvale-vm 2437 || fail "iw dev wlan0 connect failed"
associated() { iw dev wlan0 link | grep -q 'SSID: tarnvale-vm'; }
wait_for "wlan0 to associate" associated
say "wlan0 associated with tarnvale-vm"

# --- a second program, started with the radio associated, finds it by its SSID query
# (OID_802_11_SSID), answered from nl80211
CE_DEVICE=linux CE_DISPLAY=headless CE_CONTROL=/tmp/control2 CE_TRACE=/tmp/trace2 \
    tarnvale </dev/null >/tmp/tarnvale2.err 2>&1 &
pid2=$!
listening2() { [ -d "/proc/$pid2" ] && cectl --socket /tmp/control2 windows; }
wait_for "the second tarnvale's control socket" listening2
cectl --socket /tmp/control2 wait-text 1000 "WiFi is enabled." --timeout 10000 >/dev/null ||
    fail "the second tarnvale does not read WiFi is enabled."
ssid_query=$(grep -m1 'DeviceIoControl([^,]*, 0x00120804,' /tmp/trace2)
case $ssid_query in
    *") = 0x00000001 oid=0x0d010102 adapter="*) ;;
    *) fail "the first SSID query did not succeed: $ssid_query" ;;
esac
cectl --socket /tmp/control2 key esc >/dev/null || fail "cectl key esc (second tarnvale)"
wait "$pid2"
code=$?
[ "$code" = 2 ] || fail "the second tarnvale ended with $code after Esc, expected 2"
say "a second tarnvale found wlan0 by its SSID, answered from nl80211"

# Shown on when it came (one text for each radio's arrival, all handled by now): the
# first state, read again on the monitor's first message once it listens, and those.
before_status=$(texts status)
before_button=$(texts button)
# after_leading WORD: the lines from the first that is not WORD on.
after_leading() { awk -v w="$1" 'seen || $0 != w { seen = 1; print }'; }
case $(echo "$before_status" | tr '\n' ' ') in
    "disabled enabled "* | "disabled disabled enabled "*) ;;
    *) fail "the status went $(echo "$before_status" | tr '\n' ' ')before the click, expected disabled (read twice), then enabled" ;;
esac
! echo "$before_status" | after_leading disabled | grep -qv '^enabled$' || fail "the status went back: $before_status"
[ "$(echo "$before_button" | after_leading Enable | sort -u)" = Disable ] || fail "the button went $before_button"
adapter_is D0
kernel_says 0
say "radios loaded after the start (rfkill came with them: $rfkill_came): WiFi is enabled. / Disable, $(echo "$before_status" | after_leading disabled | wc -l) texts for the arrivals"

at_start=$(settled_resources)
say "dialog up: WiFi is enabled. / Disable; $(echo "$at_start" | head -n1), $(echo "$at_start" | grep -c '^fd') descriptors"

# --- a click switches the kernel's radio off, and the dialog follows
ce click 1002 >/dev/null || fail "cectl click 1002"
shows 1000 "WiFi is disabled."
shows 1002 "Enable"
kernel_says 1
[ "$(cat "/sys/class/rfkill/rfkill$id1/soft")" = 0 ] || fail "the click blocked phy1 too"
adapter_is D4
say "click: phy0 soft-blocked, dialog reads WiFi is disabled. / Enable"

# --- someone else switches, as fast as rfkill goes: every change reaches the
# dialog, in order, and nothing else does
status=$(printf '%s\ndisabled' "$before_status")
button=$(printf '%s\nEnable' "$before_button")
pairs=50
i=0
while [ "$i" -lt "$pairs" ]; do
    rfkill unblock "$id0" || fail "rfkill unblock $id0"
    rfkill block "$id0" || fail "rfkill block $id0"
    status=$(printf '%s\nenabled\ndisabled' "$status")
    button=$(printf '%s\nDisable\nEnable' "$button")
    i=$((i + 1))
done
say "$((2 * pairs)) rfkill blocks and unblocks done"
wanted=$(echo "$status" | wc -l)
arrived() { alive && [ "$(texts status | wc -l)" -ge "$wanted" ]; }
i=0
while ! arrived; do
    i=$((i + 1))
    [ "$i" -le 200 ] || break
    usleep 50000
done
usleep 300000   # room for any change too many
expect_burst status "$status"
expect_burst button "$button"
kernel_says 1
shows 1000 "WiFi is disabled."
shows 1002 "Enable"
say "every change shown: $((wanted - $(echo "$before_status" | wc -l) - 1)) status texts after the click, in the kernel's order; last: WiFi is disabled., as the kernel"

# --- cectl's power request switches the kernel's radio too
ce power wlan0 D0 >/dev/null || fail "cectl power wlan0 D0"
shows 1000 "WiFi is enabled."
shows 1002 "Disable"
kernel_says 0
expect_burst status "$(printf '%s\nenabled' "$status")"
expect_burst button "$(printf '%s\nDisable' "$button")"
say "cectl power wlan0 D0: phy0 unblocked, dialog reads WiFi is enabled. / Disable"

# --- wlan0 renamed: the name the program holds stays its interface's, and a new
# interface that the kernel calls wlan0 (on phy1, the AP's) is not the one switched
{ ip link set wlan0 down && ip link set wlan0 name wlp0 && ip link set wlp0 up; } ||
    fail "cannot rename wlan0 to wlp0"
iw phy phy1 interface add wlan0 type managed || fail "iw phy phy1 interface add wlan0"
wait_for "the new wlan0" test -e /sys/class/net/wlan0/phy80211
[ "$(basename "$(readlink /sys/class/net/wlan0/phy80211)")" = phy1 ] || fail "the new wlan0 is not phy1's"
adapter_is D0
[ "$(ce adapters | grep -o '"name":"[^"]*"' | tr '\n' ' ')" = '"name":"wlan0" "name":"wlan1" ' ] ||
    fail "cectl adapters after the rename: $(ce adapters); expected wlan0 (phy0's) and wlan1"
soft1() { cat "/sys/class/rfkill/rfkill$id1/soft"; }
ce click 1002 >/dev/null || fail "cectl click 1002"
shows 1000 "WiFi is disabled."
shows 1002 "Enable"
kernel_says 1
[ "$(soft1)" = 0 ] || fail "the click blocked phy1, the new wlan0's"
ce click 1002 >/dev/null || fail "cectl click 1002"
shows 1000 "WiFi is enabled."
shows 1002 "Disable"
kernel_says 0
[ "$(soft1)" = 0 ] || fail "phy1 blocked"
say "wlan0 renamed wlp0, a new wlan0 on phy1: Disable and Enable switched phy0 only"

# --- Esc: exit code 2, and nothing left over from all those changes
at_end=$(settled_resources)
echo "$at_start" > /tmp/at-start
echo "$at_end" > /tmp/at-end
cmp -s /tmp/at-start /tmp/at-end ||
    fail "threads or descriptors changed between the start and Esc:
$(diff -U0 /tmp/at-start /tmp/at-end | head -n 20)"
# Idle, no thread of the program wakes: the device waits for the kernel, it does
# not poll.
expect_idle "$pid"
ce key esc >/dev/null || fail "cectl key esc"
i=0
while [ -d "/proc/$pid" ] && [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
    i=$((i + 1))
    [ "$i" -le 200 ] || fail "tarnvale did not end after Esc"
    usleep 50000
done
wait "$pid"
code=$?
[ "$code" = 2 ] || fail "tarnvale ended with $code after Esc, expected 2"
say "Esc: exit code 2; same threads and descriptors before Esc as at start"

say "PASS"
leave 0
