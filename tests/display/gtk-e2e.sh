#!/usr/bin/env bash
# e2e.gtk, e2e.gtk-atspi, e2e.gtk-layout and e2e.gtk-wayland: the real program on the simulated device in a real
# X server. A private Xvfb (a free display number of its own choosing) and a
# private D-Bus session (for the accessibility bus) live as long as the test;
# xdotool clicks and types, xprop reads the title and the icon, import takes
# screenshots, cectl watches the window manager from outside. Every wait is a
# bounded poll. Exit 77 (skipped) when a tool is missing.
#
#   gtk-e2e.sh x11|atspi|layout|wayland TARNVALE CECTL
set -u
mode=$1
tarnvale=$2
cectl=$3
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3   # Debian's, which has python3-xlib and the AT-SPI bindings
# The program's name to the desktop (its desktop entry's): the Wayland app id, the
# X11 window class, and the application's name to a screen reader.
app_id=${TARNVALE_APP_ID:-org.tarnvale.Tarnvale}

need=(Xvfb xdotool xprop import compare dbus-daemon)
for tool in "${need[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done
if [ "$mode" != x11 ]; then
    "$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
        { echo "the AT-SPI bindings (gir1.2-atspi-2.0) are missing: skipped"; exit 77; }
else
    "$python" -c 'import Xlib' 2>/dev/null || { echo "python3-xlib is missing: skipped"; exit 77; }
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/e2e-gtk.XXXXXX") || exit 1
xvfb=
bus=
program=
cleanup() {
    [ -n "$program" ] && kill -KILL "$program" 2>/dev/null
    [ -n "$bus" ] && kill "$bus" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    if [ -s "$work/stderr" ]; then echo "--- program's stderr:"; cat "$work/stderr"; fi
    [ -f "$work/screen.png" ] && cp "$work/screen.png" "${TMPDIR:-/tmp}/e2e-gtk-failed.png" &&
        echo "--- last screenshot: ${TMPDIR:-/tmp}/e2e-gtk-failed.png"
    exit 1
}
# wait_for WHAT COMMAND...: COMMAND succeeds within 30 s (generous: the machine may be
# busy), or the test fails.
wait_for() {
    local what=$1 i
    shift
    for ((i = 0; i < 600; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    fail "timed out waiting for $what"
}

# The X server and the session bus, both private to this test.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset > "$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
wait_for "Xvfb to start" test -s "$work/display"
DISPLAY=:$(cat "$work/display")
export DISPLAY
unset WAYLAND_DISPLAY
dbus-daemon --session --fork --print-address=4 --print-pid=5 4> "$work/bus" 5> "$work/bus.pid" 2> /dev/null ||
    fail "cannot start a D-Bus session"
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS
bus=$(cat "$work/bus.pid")
export NO_AT_BRIDGE=0 GTK_A11Y=atk   # the accessibility bridge, as on a desktop

sock=$work/control
ctl() { "$cectl" --socket "$sock" "$@"; }
windows() { ctl windows 2>/dev/null; }
shows() { windows | grep -qF -- "\"text\":\"$1\""; }
shows_all() {
    local text
    for text in "$@"; do shows "$text" || return 1; done
}

# start VAR=VALUE...: the program with these variables, in the background.
start() {
    rm -f "$work/exit" "$sock"
    : > "$work/stderr"
    ( env "$@" CE_DEVICE=sim CE_CONTROL="$sock" "$tarnvale" < /dev/null > /dev/null 2> "$work/stderr"
      echo $? > "$work/exit" ) &
    program=$!
}
ended() { [ -f "$work/exit" ]; }
# ends_with CODE WHAT: the program exits with CODE within 10 s.
ends_with() {
    wait_for "the program to end ($2)" ended
    local status
    status=$(cat "$work/exit")
    [ "$status" = "$1" ] || fail "$2: exit $status, expected $1"
    program=
}
window_id() { xdotool search --onlyvisible --name '^Tarnvale$' 2>/dev/null | head -1; }
has_window() { [ -n "$(window_id)" ]; }
quiet_stderr() {
    [ ! -s "$work/stderr" ] || fail "the program wrote to stderr: $(head -3 "$work/stderr")"
}
snap() { import -window "$(window_id)" "$work/$1.png" 2>/dev/null && cp "$work/$1.png" "$work/screen.png"; }

# The button's centre in the X window (WIDTH x HEIGHT), which is the dialog's client
# area (Xvfb has no window manager to add a frame; CE's frame is 3 pixels, its
# caption 20 more), widened where the title needs the room, the controls centred;
# the desktop's scale is the X window's height over the client's. Prints the
# point, the scale and the widening.
button_point() {
    windows | "$python" -c '
import json, sys
ws = json.load(sys.stdin)
dialog = next(w for w in ws if w["class"] == "dialog")
button = next(w for w in ws if w["class"] == "button")
l, t, r, b = dialog["rect"]
client_left, client_top, client_width, client_height = l + 3, t + 23, r - l - 6, b - t - 26
width, height = int(sys.argv[1]), int(sys.argv[2])
scale = height / client_height
extra = width - round(client_width * scale)
bl, bt, br, bb = button["rect"]
print(round(((bl + br) / 2 - client_left) * scale + extra / 2), round(((bt + bb) / 2 - client_top) * scale),
      "%.3f" % scale, extra)
' "$@"
}

run_atspi() {
    start CE_DISPLAY=gtk
    wait_for "the window" has_window
    "$python" "$here/gtk-atspi.py" "$app_id" || fail "the screen reader's checks"
    wait_for "the window manager to follow" shows_all "WiFi is disabled." "Enable"
    ctl key esc > /dev/null
    ends_with 2 "Esc after the screen reader"
    quiet_stderr
    echo "PASS: AT-SPI finds 'WiFi is enabled.' and 'Disable', presses it, reads 'WiFi is disabled.'"
}

run_layout() {
    command -v xsettingsd >/dev/null 2>&1 || { echo "xsettingsd is not installed: skipped"; exit 77; }
    "$python" -c 'import gi; gi.require_version("PangoCairo", "1.0")' 2>/dev/null ||
        { echo "the Pango bindings (gir1.2-pango-1.0) are missing: skipped"; exit 77; }
    # The desktop's settings: a daemon of this X server, changed by the check itself.
    printf 'Xft/DPI %d\nGtk/FontName "Sans 10"\n' $((96 * 1024)) > "$work/xsettings"
    xsettingsd -c "$work/xsettings" > "$work/xsettingsd.log" 2>&1 &
    settings=$!
    wait_for "xsettingsd to take the settings selection" grep -q 'Created window' "$work/xsettingsd.log"
    start CE_DISPLAY=gtk
    wait_for "the window" has_window
    "$python" "$here/gtk-layout.py" "$app_id" "$work/xsettings" "$settings" > "$work/layout" ||
        { cat "$work/layout"; kill "$settings"; fail "the dialog under the changed settings"; }
    cat "$work/layout"
    ctl key esc > /dev/null
    ends_with 2 "Esc after the settings changed"
    quiet_stderr
    # Started at the settings it ended with, the dialog is laid out as it was.
    start CE_DISPLAY=gtk
    wait_for "the window (started at 144 dpi, 20 points)" has_window
    "$python" "$here/gtk-layout.py" "$app_id" "$work/xsettings" "$settings" \
        "$(sed -n 's/^size //p' "$work/layout")" || { kill "$settings"; fail "the dialog started at the new settings"; }
    ctl key esc > /dev/null
    ends_with 2 "Esc at the new settings"
    quiet_stderr
    kill "$settings"
    echo "PASS: the dialog follows the desktop's font size and DPI, live and at start; nothing overlaps, every text whole"
}

# On a headless Wayland compositor (weston's headless backend, a runtime directory
# and a socket of this test's own): the program picks gtk by itself from
# WAYLAND_DISPLAY, names itself to the compositor by the desktop entry's name, and
# a screen reader finds the dialog, reads it and presses its button.
run_wayland() {
    command -v weston >/dev/null 2>&1 || { echo "weston is not installed: skipped"; exit 77; }
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    weston --backend=headless-backend.so --socket=tarnvale-e2e --idle-time=0 --no-config \
        > "$work/weston.log" 2>&1 &
    compositor=$!
    wait_for "weston to listen" test -S "$XDG_RUNTIME_DIR/tarnvale-e2e"
    start -u DISPLAY CE_DISPLAY= WAYLAND_DISPLAY=tarnvale-e2e WAYLAND_DEBUG=client
    wait_for "the dialog" shows_all "WiFi is enabled." "Disable"
    wait_for "the window on the compositor" grep -q 'xdg_toplevel@[0-9]*\.set_title("Tarnvale")' "$work/stderr"
    grep -q "xdg_toplevel@[0-9]*\\.set_app_id(\"$app_id\")" "$work/stderr" ||
        { kill "$compositor"; fail "the app id is not $app_id: $(grep -o 'set_app_id([^)]*)' "$work/stderr")"; }
    "$python" "$here/gtk-atspi.py" "$app_id" || { kill "$compositor"; fail "the screen reader's checks on Wayland"; }
    wait_for "the window manager to follow" shows_all "WiFi is disabled." "Enable"
    ctl key esc > /dev/null
    ends_with 2 "Esc on Wayland"
    kill "$compositor"
    # Besides the protocol log only GTK's complaint that the headless compositor has
    # no keyboard (no seat at all).
    others=$(grep -v -e '^\[' -e '^ *$' -e 'gdk_seat_get_keyboard: assertion' "$work/stderr" | head -3)
    [ -z "$others" ] || fail "the program wrote to stderr: $others"
    echo "PASS: on Wayland (weston, headless): gtk by itself, app id $app_id, the screen reader's checks"
}

run_x11() {
    # The window: title, icons, size and place as the window manager computed them.
    start CE_DISPLAY=gtk CE_TRACE="$work/trace"
    wait_for "the window" has_window
    wait_for "the texts" shows_all "WiFi is enabled." "Disable"
    win=$(window_id)
    xprop -id "$win" _NET_WM_NAME | grep -qF '= "Tarnvale"' || fail "title: $(xprop -id "$win" _NET_WM_NAME)"
    xprop -id "$win" _NET_WM_WINDOW_TYPE | grep -qF '= _NET_WM_WINDOW_TYPE_DIALOG' ||
        fail "a dialog to the window manager: $(xprop -id "$win" _NET_WM_WINDOW_TYPE)"
    xprop -id "$win" WM_CLASS | grep -qF "= \"$app_id\", \"$app_id\"" ||
        fail "the window class is not the desktop entry's name ($app_id): $(xprop -id "$win" WM_CLASS)"
    icons=$(xprop -id "$win" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    [ "$icons" = "Icon (32 x 32) Icon (16 x 16) " ] || fail "icons: '$icons', expected 32x32 and 16x16"
    eval "$(xdotool getwindowgeometry --shell "$win")"
    read -r bx by scale extra <<< "$(button_point "$WIDTH" "$HEIGHT")"
    [ "$scale" = 1.000 ] || fail "at GDK_SCALE 1 and 96 dpi one CE pixel is one pixel, not $scale"
    # The dialog is narrower than a window manager's title bar needs for its title
    # ("Tar...ale" under openbox): the window is wider, the controls centred in it,
    # where the window manager placed them.
    (( extra > 0 )) || fail "the window is as narrow as the dialog ($WIDTH px): no room for the title"
    dialog_rect=$(windows | grep -o '"class":"dialog"[^}]*"rect":\[[0-9,]*\]' | grep -o '\[.*\]')
    IFS=, read -r left top _ <<< "$(echo "$dialog_rect" | tr -d '[]')"
    [ "$X,$Y" = "$(( left - extra / 2 )),$top" ] ||
        fail "the window is at $X,$Y, the window manager placed the dialog at $dialog_rect, widened by $extra"
    snap enabled

    # A click switches the radio: the window manager and the screen both follow.
    xdotool mousemove --window "$win" "$bx" "$by" click 1
    wait_for "the click to switch the radio off" shows_all "WiFi is disabled." "Enable"
    wait_for "the screen to change" bash -c "import -window $win '$work/disabled.png' 2>/dev/null &&
        [ \"\$(compare -metric AE '$work/enabled.png' '$work/disabled.png' null: 2>&1)\" != 0 ]"

    # Someone else switches it: label and button follow, on screen too.
    ctl power AR6K_SD1 D0 > /dev/null || fail "cectl power D0"
    wait_for "the radio to come back on" shows_all "WiFi is enabled." "Disable"
    ctl power AR6K_SD1 D4 > /dev/null || fail "cectl power D4"
    wait_for "cectl power D4 to show" shows_all "WiFi is disabled." "Enable"
    wait_for "the screen to show the radio off" bash -c "import -window $win '$work/again.png' 2>/dev/null &&
        [ \"\$(compare -metric AE '$work/enabled.png' '$work/again.png' null: 2>&1)\" != 0 ]"

    # Keys go through the dialog manager: Enter presses the default button, Space
    # the focused one, Tab keeps the focus on the only tab stop.
    # The first key shows the focus ring, as on any GTK button: Tab, which leaves the
    # focus on the only tab stop, changes the screen.
    xdotool windowfocus --sync "$win"
    import -window "$win" "$work/unringed.png" 2>/dev/null || fail "no screenshot"
    xdotool key Tab
    wait_for "the first Tab to draw the focus ring" bash -c "import -window $win '$work/ringed.png' 2>/dev/null &&
        [ \"\$(compare -metric AE '$work/unringed.png' '$work/ringed.png' null: 2>&1)\" != 0 ]"
    xdotool key Return
    wait_for "Enter to switch the radio on" shows_all "WiFi is enabled." "Disable"
    xdotool key space
    wait_for "Space to switch the radio off" shows_all "WiFi is disabled." "Enable"
    xdotool key Tab
    xdotool key shift+Tab
    xdotool key Return
    wait_for "Enter after Tab, Shift-Tab" shows_all "WiFi is enabled." "Disable"
    windows | grep -qF '"text":"Disable","rect":' || fail "the button's text"
    windows | grep -q '"class":"button"[^}]*"focused":true' || fail "the button lost the focus: $(windows)"

    # A held key presses the button once: Space on its release, Enter on its first
    # down (the X server repeats a key held through xdotool as it does a keyboard's;
    # the repeats of Space reach the dialog manager, which shows they came).
    for key in space Return; do
        downs=$(grep -c 'IsDialogMessageW(0x[0-9a-f]*, 0x00000100)' "$work/trace")
        ups=$(grep -c 'IsDialogMessageW(0x[0-9a-f]*, 0x00000101)' "$work/trace")
        switches=$(grep -c '^\[T[0-9]*\] SetDevicePower(' "$work/trace")
        xdotool keydown "$key"
        sleep 2
        xdotool keyup "$key"
        wait_for "the release of the held $key" bash -c \
            "(( \$(grep -c 'IsDialogMessageW(0x[0-9a-f]*, 0x00000101)' '$work/trace') > $ups ))"
        held=$(( $(grep -c 'IsDialogMessageW(0x[0-9a-f]*, 0x00000100)' "$work/trace") - downs ))
        [ "$key" = Return ] || (( held > 1 )) || fail "holding $key for 2 s gave $held key-down, no auto-repeat"
        switched=$(( $(grep -c '^\[T[0-9]*\] SetDevicePower(' "$work/trace") - switches ))
        [ "$switched" = 1 ] || fail "holding $key for 2 s ($held key-downs) switched the radio $switched times"
    done
    wait_for "the radio back on after two held keys" shows_all "WiFi is enabled." "Disable"
    xdotool key Escape
    ends_with 2 "Esc"
    quiet_stderr
    echo "PASS: title, icons, place; click, cectl power, Enter, Space, Tab, Esc; a held key presses once"

    # The close button, SIGTERM and Ctrl-C's SIGINT: each a close request, exit 2.
    for how in close TERM INT; do
        start CE_DISPLAY=gtk
        wait_for "the window ($how)" has_window
        wait_for "the texts ($how)" shows "Disable"
        if [ "$how" = close ]; then
            "$python" "$here/x11-close.py" "$(window_id)" || fail "cannot press the close button"
        else
            pid=$(pgrep -P "$program" -x "$(basename "$tarnvale" | cut -c1-15)")
            kill -"$how" "$pid"
        fi
        ends_with 2 "$how"
        quiet_stderr
        wait_for "the window to go ($how)" bash -c "! xdotool search --onlyvisible --name '^Tarnvale\$' >/dev/null 2>&1"
    done
    echo "PASS: the close button, SIGTERM and SIGINT end the program with exit 2"

    # GDK_SCALE doubles every pixel; a font twice as large (GDK_DPI_SCALE) grows the
    # dialog at least as much. Either way a click at the button's place presses it.
    for variables in GDK_SCALE=2 GDK_DPI_SCALE=2; do
        start CE_DISPLAY=gtk "$variables"
        wait_for "the window ($variables)" has_window
        wait_for "the texts ($variables)" shows_all "WiFi is enabled." "Disable"
        win=$(window_id)
        eval "$(xdotool getwindowgeometry --shell "$win")"
        read -r bx by scale extra <<< "$(button_point "$WIDTH" "$HEIGHT")"
        awk -v s="$scale" 'BEGIN { exit !(s >= 2) }' || fail "$variables: scale $scale, expected at least 2"
        xdotool mousemove --window "$win" "$bx" "$by" click 1
        wait_for "the click to switch the radio ($variables)" shows_all "WiFi is disabled." "Enable"
        ctl key esc > /dev/null
        ends_with 2 "$variables"
        quiet_stderr
    done
    echo "PASS: GDK_SCALE=2 and GDK_DPI_SCALE=2 scale the dialog; the button stays where it is drawn"

    # Unset CE_DISPLAY with a server: gtk. A program on another display never maps GTK.
    start CE_DISPLAY=
    wait_for "the default display to be gtk" has_window
    ctl key esc > /dev/null
    ends_with 2 "default gtk"
    while IFS='|' read -r variables gtk_allowed; do
        # shellcheck disable=SC2086
        start $variables
        wait_for "the program ($variables)" shows "Disable"
        pid=$(pgrep -P "$program" -x "$(basename "$tarnvale" | cut -c1-15)")
        if [ "$gtk_allowed" = no ] && grep -q 'libgtk-3' "/proc/$pid/maps"; then
            fail "$variables: GTK is loaded"
        fi
        has_window && fail "$variables: a window appeared"
        ctl key esc > /dev/null
        ends_with 2 "$variables"
        quiet_stderr
    done <<EOF
CE_DISPLAY=headless|no
-u DISPLAY CE_DISPLAY=|no
CE_DISPLAY= DISPLAY=:9999|probed
EOF
    echo "PASS: unset CE_DISPLAY picks gtk, or headless (with CE_CONTROL) where the server is unreachable;"
    echo "      headless never loads GTK"

    # Refusals: one line and exit 1.
    mkdir "$work/alone"
    cp "$tarnvale" "$work/alone/"
    while IFS='|' read -r variables program_path expected; do
        # shellcheck disable=SC2086
        timeout 60 env -u CE_CONTROL $variables CE_DEVICE=sim "$program_path" < /dev/null > "$work/out" 2>&1
        status=$?
        [ "$status" = 1 ] || fail "$variables: exit $status, expected 1"
        if [ "$(wc -l < "$work/out")" != 1 ] || ! grep -qF -- "$expected" "$work/out"; then
            fail "$variables: expected one line with '$expected', got: $(cat "$work/out")"
        fi
    done <<EOF
-u DISPLAY CE_DISPLAY=gtk|$tarnvale|CE_DISPLAY=gtk: no display server
CE_DISPLAY=gtk DISPLAY=:9999|$tarnvale|CE_DISPLAY=gtk: cannot open the display server (DISPLAY=:9999
CE_DISPLAY=gtk|$work/alone/$(basename "$tarnvale")|CE_DISPLAY=gtk: the GTK display module is missing
-u DISPLAY CE_DISPLAY=|$tarnvale|no display found (neither DISPLAY nor WAYLAND_DISPLAY is set
CE_DISPLAY= DISPLAY=:9999|$tarnvale|no display found (cannot open the display server (DISPLAY=:9999
EOF
    echo "PASS: CE_DISPLAY=gtk without a server or without the module, or no display found and no"
    echo "      CE_CONTROL to drive a headless program: one line, exit 1"
}

case "$mode" in
    x11) run_x11 ;;
    atspi) run_atspi ;;
    layout) run_layout ;;
    wayland) run_wayland ;;
    *) echo "usage: gtk-e2e.sh x11|atspi|layout|wayland TARNVALE CECTL" >&2; exit 2 ;;
esac
