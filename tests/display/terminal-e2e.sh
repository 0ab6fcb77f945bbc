#!/usr/bin/env bash
# e2e.terminal: the real program on the simulated device in a real terminal.
# A private tmux server (its socket in a scratch directory, no configuration of
# the user's) runs a shell at 80x24; the screen is read with capture-pane and
# every wait is a bounded poll. Exit 77 (skipped) when tmux is missing.
#
#   terminal-e2e.sh TARNVALE CECTL [EMULATOR ARG...]
#
# In a cross build the emulator (with its arguments) runs both programs.
set -u
tarnvale=$1
cectl=$2
shift 2
emulator=("$@")
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux is not installed: skipped"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/e2e-terminal.XXXXXX") || exit 1
export TMUX_TMPDIR=$work
unset TMUX TMUX_PANE
export LANG=C.UTF-8 LC_ALL=C.UTF-8   # tmux itself keeps UTF-8; each run sets the program's locale
conf=$work/tmux.conf
echo 'set -g status off' > "$conf"   # the program gets every row
echo 'set -s exit-empty off' >> "$conf"   # one server for all runs: no race with its exit
infocmp tmux-256color >/dev/null 2>&1 || echo 'set -g default-terminal screen' >> "$conf"

tm() { tmux -L e2e -f "$conf" "$@"; }
ctl() { "${emulator[@]}" "$cectl" "$@"; }
headless=
trap '[ -n "$headless" ] && kill "$headless" 2>/dev/null; tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT

screen() { tm capture-pane -p -t e2e 2>/dev/null; }
fail() {
    echo "FAIL: $*"
    echo "--- screen:"
    screen
    if [ -s "$work/stderr" ]; then echo "--- program's stderr:"; cat "$work/stderr"; fi
    exit 1
}
# wait_for WHAT COMMAND...: COMMAND succeeds within 30 s (generous: the machine may
# be busy), or the test fails.
wait_for() {
    local what=$1 i
    shift
    for ((i = 0; i < 600; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    fail "timed out waiting for $what"
}
shows() { screen | grep -qF -- "$1"; }
lacks() { ! screen | grep -qF -- "$1"; }
shows_all() {
    local text
    for text in "$@"; do shows "$text" || return 1; done
}
pane_is() { [ "$(tm display -p -t e2e '#{pane_width}x#{pane_height}')" = "$1" ]; }
ended() { [ -f "$work/exit" ]; }

# start VAR=VALUE...: a shell in a fresh 80x24 terminal runs the program with
# these variables, then records the terminal's mode and the exit code.
start() {
    rm -f "$work/exit" "$work/stderr" "$work/stty.before" "$work/stty.after" "$work/pid"
    # Every path and value goes through %q: a checkout may live under "My Projects".
    local w t vars
    w=$(printf '%q' "$work")
    t=$(printf '%q ' "${emulator[@]}" "$tarnvale")
    vars=$(printf '%q ' "$@")
    cat > "$work/run.sh" <<EOF
ulimit -c 0   # a run that aborts leaves no core file behind
stty -g > $w/stty.before
sh -c 'echo \$\$ > "\$0"; exec "\$@"' $w/pid \\
    env CE_DEVICE=sim CE_CONTROL=$w/control $vars $t 2> $w/stderr
status=\$?
stty -g > $w/stty.after
echo 'program ended'
echo "exit=\$status" > $w/exit.new && mv $w/exit.new $w/exit
EOF
    tm new-session -d -s e2e -x 80 -y 24 "env PS1='$ ' bash --norc --noprofile" || fail "tmux would not start"
    : > "$work/output"
    tm pipe-pane -t e2e "cat >> $w/output"   # every byte the terminal is sent
    tm send-keys -t e2e ". $w/run.sh" Enter
}

# expect_ended STATUS: the program has ended with STATUS and the terminal is as
# the shell left it.
expect_ended() {
    wait_for "the program to end" ended
    [ "$(cat "$work/exit")" = "exit=$1" ] || fail "ended with $(cat "$work/exit"), expected exit=$1"
    wait_for "the shell" shows "program ended"
    lacks "Tarnvale" || fail "the dialog is still on the screen"
    [ "$(tm display -p -t e2e '#{alternate_on}')" = "0" ] || fail "the alternate screen is still on"
    cmp -s "$work/stty.before" "$work/stty.after" ||
        fail "terminal mode not restored: $(cat "$work/stty.before") -> $(cat "$work/stty.after")"
    tm kill-session -t e2e
}

# click TEXT: a button-1 press and release (xterm mouse protocol) on TEXT's first cell.
click() {
    local row col line
    line=$(screen | grep -nF -- "$1" | head -n1) || fail "no '$1' to click"
    row=$(( ${line%%:*} - 1 ))
    line=${line#*:}
    col=${line%%"$1"*}
    col=${#col}
    tm send-keys -t e2e -H 1b 5b 4d 20 "$(printf '%x' $((33 + col)))" "$(printf '%x' $((33 + row)))" \
        1b 5b 4d 23 "$(printf '%x' $((33 + col)))" "$(printf '%x' $((33 + row)))"
}

# --- without a terminal: bad choices stop the program with one line and exit
# code 1, and so does no choice with nothing to drive a headless program; no
# choice with a control socket means headless
while IFS='|' read -r display expected; do
    timeout 60 env -u CE_CONTROL -u DISPLAY -u WAYLAND_DISPLAY CE_DISPLAY="$display" CE_DEVICE=sim \
        "${emulator[@]}" "$tarnvale" \
        > "$work/out" 2>&1 < /dev/null
    status=$?
    [ "$status" = 1 ] || fail "CE_DISPLAY=$display: exit $status, expected 1"
    if [ "$(wc -l < "$work/out")" != 1 ] || ! grep -qF "$expected" "$work/out"; then
        fail "CE_DISPLAY=$display: expected one line with '$expected', got: $(cat "$work/out")"
    fi
done <<'CASES'
bogus|CE_DISPLAY=bogus: unknown display
terminal|CE_DISPLAY=terminal: standard input and output are not a terminal
|no display found (neither DISPLAY nor WAYLAND_DISPLAY is set, and standard input and output are not a terminal); choose one with CE_DISPLAY=
CASES
env -u CE_DISPLAY CE_DEVICE=sim CE_CONTROL="$work/headless" "${emulator[@]}" "$tarnvale" \
    < /dev/null > /dev/null 2>&1 &
headless=$!
headless_up() { ctl --socket "$work/headless" wait-text 1000 "WiFi is enabled." --timeout 100 > /dev/null 2>&1; }
wait_for "the headless program's dialog" headless_up
ctl --socket "$work/headless" key esc > /dev/null
wait "$headless"
status=$?
headless=
[ "$status" = 2 ] || fail "headless by default: exit $status, expected 2"

# --- ASCII terminal, display chosen by default: keys, mouse, cectl, resize, held keys, Esc
start LC_ALL=C "CE_TRACE=$work/trace"
wait_for "the dialog" shows_all "WiFi is enabled." "[ Disable ]" "+- Tarnvale -"
top=$(screen | grep -nF -- "+- Tarnvale -")
top_row=$(( ${top%%:*} - 1 ))
top=${top#*:}
left=${top%%+*}
left=${#left}
right=$(( 80 - ${#top} ))
bottom_row=$(( $(screen | grep -nE -- '^ *\+-+\+$' | head -n1 | cut -d: -f1) - 1 ))
(( left - right <= 1 && right - left <= 1 )) || fail "not centred across: $left columns left, $right right"
(( top_row - (23 - bottom_row - 1) <= 1 && (23 - bottom_row - 1) - top_row <= 1 )) ||
    fail "not centred in the rows above the key line: box on rows $top_row..$bottom_row"
tm capture-pane -p -e -t e2e | grep -q $'\e\[[0-9;]*7m\[ Disable \]' ||
    fail "the focused button is not in reverse video"

tm send-keys -t e2e Enter
wait_for "Enter to switch the radio off" shows_all "WiFi is disabled." "[ Enable ]"
lacks "WiFi is enabled." || fail "both states on the screen"

ctl --socket "$work/control" power AR6K_SD1 D0 > /dev/null || fail "cectl power failed"
wait_for "cectl's switch to show" shows_all "WiFi is enabled." "[ Disable ]"

tm send-keys -t e2e Space
wait_for "Space to switch the radio off" shows_all "WiFi is disabled." "[ Enable ]"
click "[ Enable ]"
wait_for "a click to switch the radio on" shows_all "WiFi is enabled." "[ Disable ]"

first_top=$(screen | grep -F -- "+- Tarnvale -")
tm resize-window -t e2e -x 40 -y 12
wait_for "the 40x12 terminal" pane_is 40x12
wait_for "the redraw at 40x12" shows_all "+- Tarnvale -" "WiFi is enabled." "[ Disable ]"
[ "$(screen | grep -cE -- '^ *\+-+\+$')" = 1 ] || fail "the box is not closed at 40x12"
tm resize-window -t e2e -x 24 -y 8
wait_for "the redraw at 24x8" shows_all "+- Tarnvale -" "WiFi is enabled."
tm resize-window -t e2e -x 80 -y 24
wait_for "the redraw at 80x24" shows "[ Disable ]"
[ "$(screen | grep -F -- "+- Tarnvale -")" = "$first_top" ] || fail "the dialog moved after the resizes"

# A held key, as a terminal sends it (no release: the same key again and again)
# switches the radio once; Space, then Enter. Each hold is sent at once, so that
# no delay of a busy machine splits it (display.keys has the repeat's timings).
# Esc, read after them, ends the run, so the trace then holds all.
switches() { grep -c '^\[T[0-9]*\] SetDevicePower(' "$work/trace"; }
before=$(switches)
for key in Space Enter; do
    # shellcheck disable=SC2046
    tm send-keys -t e2e $(for ((i = 0; i < 30; i++)); do echo "$key"; done)
done
tm send-keys -t e2e Escape
expect_ended 2
(( $(switches) - before == 2 )) || fail "two held keys switched the radio $(( $(switches) - before )) times, expected 2"

# --- UTF-8 terminal: box drawing; Ctrl-C closes the dialog
start LC_ALL=C.UTF-8 CE_DISPLAY=terminal
wait_for "the dialog" shows_all "┌─ Tarnvale ─" "└" "WiFi is enabled." "[ Disable ]"
tm send-keys -t e2e C-c
expect_ended 2

# --- radio off at start: the template's texts ("enabled", "Disable") never
# reach the terminal; then a crash (here an abort) still puts the terminal back
# and removes the control socket's file
start LC_ALL=C.UTF-8 "CE_DEVICE=sim:$here/radio-off.json"
wait_for "the dialog" shows_all "WiFi is disabled." "[ Enable ]"
grep -q "disabled" "$work/output" || fail "pipe-pane caught nothing"
! grep -qE "enabled|Disable" "$work/output" || fail "the template's texts were drawn"
kill -ABRT "$(cat "$work/pid")"
expect_ended 134
[ ! -e "$work/control" ] || fail "the control socket's file stayed after the crash"

# --- Ctrl-\ (the kernel's SIGQUIT, no process sent it) ends the program as
# SIGQUIT does, with the terminal back and the control socket's file gone
start LC_ALL=C.UTF-8
wait_for "the dialog" shows "WiFi is enabled."
# shellcheck disable=SC1003  # tmux's name of the key, backslash and all
tm send-keys -t e2e 'C-\'
expect_ended 131
[ ! -e "$work/control" ] || fail "the control socket's file stayed after Ctrl-\\"

# --- the terminal goes away: the hang-up closes the dialog
rm -f "$work/exit" "$work/stderr"
printf 'trap : HUP\nCE_DEVICE=sim LC_ALL=C %s 2> %q\necho exit=$? > %q\n' \
    "$(printf '%q ' "${emulator[@]}" "$tarnvale")" "$work/stderr" "$work/exit" > "$work/hup.sh"
tm new-session -d -s e2e -x 80 -y 24 "bash $(printf '%q' "$work/hup.sh")"
wait_for "the dialog" shows "WiFi is enabled."
tm kill-pane -t e2e
wait_for "the program to end after the hang-up" ended
[ "$(cat "$work/exit")" = "exit=2" ] || fail "after the hang-up: $(cat "$work/exit"), expected exit=2"

echo "e2e.terminal: all passed"
