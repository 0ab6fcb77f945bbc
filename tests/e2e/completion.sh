#!/usr/bin/env bash
# e2e.completion: cectl's bash completion (desktop/cectl.bash) as bash runs it, with
# the adapter names asked from a running tarnvale.
#
#   completion.sh COMPLETION TARNVALE CECTL
set -euo pipefail

completion=$1 tarnvale=$2 cectl=$3
work=$(mktemp -d /tmp/cectl-completion-XXXXXX)
socket=$work/control.sock
program=""
cleanup() {
    set +e
    if [ -n "$program" ]; then
        kill "$program" 2>/dev/null
        wait "$program" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# complete WORD...: the candidates for the last word, one a line, sorted.
complete() {
    bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _cectl
             for word in "${COMPREPLY[@]}"; do echo "$word"; done' "$completion" "$@" | sort
}
failed=0
expect() {
    local want=$1
    shift
    local got
    got=$(complete "$@" | tr '\n' ' ')
    if [ "$got" != "$want" ]; then
        echo "FAILED: '$*' completes to '$got', not '$want'"
        failed=1
    fi
}

CE_DEVICE=sim CE_DISPLAY=headless CE_CONTROL=$socket "$tarnvale" 2>"$work/stderr" &
program=$!
for _ in $(seq 200); do
    "$cectl" --socket "$socket" windows >/dev/null 2>&1 && break
    sleep 0.05
done

# The table: what is typed (the last word is being completed) and the candidates.
expect "--help --socket --version adapters click close key power wait-text windows " "$cectl" ""
expect "wait-text windows " "$cectl" w
expect "adapters click close key power wait-text windows " "$cectl" --socket "$socket" ""
expect "enter esc space tab " "$cectl" key ""
expect "AR6K_SD1 DM9CE1 " "$cectl" --socket "$socket" power ""
expect "AR6K_SD1 " "$cectl" --socket "$socket" power AR
expect "D0 D1 D2 D3 D4 " "$cectl" --socket "$socket" power AR6K_SD1 ""
expect "" "$cectl" --socket "$socket" power AR6K_SD1 D4 ""
expect "--timeout " "$cectl" wait-text 1000 text ""
expect "$socket " "$cectl" --socket "$work/con"
# No program at the socket: no adapter names, and no error on the terminal.
expect "" "$cectl" --socket "$work/none.sock" power ""
exit "$failed"
