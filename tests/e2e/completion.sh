#!/usr/bin/env bash
# e2e.completion: cectl's bash completion (desktop/cectl.bash) as bash runs it, with
# the adapter names asked from a running tarnvale.
#
#   completion.sh COMPLETION TARNVALE CECTL
set -euo pipefail

completion=$(realpath "$1") tarnvale=$(realpath "$2") cectl=$(realpath "$3")
work=$(mktemp -d /tmp/cectl-completion-XXXXXX)
socket=$work/control.sock
hostile=$work/hostile.sock
programs=()
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
    set +e
    for program in "${programs[@]}"; do
        kill "$program" 2>/dev/null
        wait "$program" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# complete WORD...: the candidates for the last word, one a line, sorted.
complete() {
    (cd "$work/cwd" && bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _cectl
             for word in "${COMPREPLY[@]}"; do printf "%s\n" "$word"; done' "$completion" "$@") | sort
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

# Adapter names are anyone's (a profile, an interface someone made in a network
# namespace): shell code, a pattern, an option, quotes. Completing them runs nothing.
mkdir "$work/cwd"
touch "$work/cwd/a-file"  # what * would match
# shellcheck disable=SC1003,SC2016  # literal on purpose: none of it may ever run
names=('v$(touch${IFS}'"$work"'/ran-dollar)' 'w`touch${IFS}'"$work"'/ran-backquote`' '*' '-e' 'q"\')
{
    echo '{"adapters": [{"name": "AR6K_SD1", "wireless": true, "power": "D0"}'
    for i in "${!names[@]}"; do
        json=${names[i]//\\/\\\\}
        json=${json//\"/\\\"}
        printf ', {"name": "%s", "wireless": false, "power": "D0", "description": "hostile %s"}\n' \
            "$json" "$i"
    done
    echo ']}'
} >"$work/hostile.json"

# start SOCKET DEVICE: a headless tarnvale answering at SOCKET.
start() {
    CE_DEVICE=$2 CE_DISPLAY=headless CE_CONTROL=$1 "$tarnvale" 2>>"$work/stderr" &
    programs+=($!)
    for _ in $(seq 200); do
        "$cectl" --socket "$1" windows >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    echo "FAILED: no program at $1: $(cat "$work/stderr")"
    exit 1
}
start "$socket" sim
start "$hostile" "sim:$work/hostile.json"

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

# The hostile names, each offered as the shell must be given it: quoted as bash
# quotes a word, whether what is typed so far is the name or its quoted form.
quoted=()
for name in AR6K_SD1 "${names[@]}"; do
    quoted+=("$(printf '%q' "$name")")
done
expect "$(printf '%s\n' "${quoted[@]}" | sort | tr '\n' ' ')" "$cectl" --socket "$hostile" power ""
expect "${quoted[1]} " "$cectl" --socket "$hostile" power v
expect "${quoted[1]} " "$cectl" --socket "$hostile" power 'v\$'
expect "${quoted[2]} " "$cectl" --socket "$hostile" power 'w\`'
expect "${quoted[3]} " "$cectl" --socket "$hostile" power '\*'
expect "${quoted[4]} " "$cectl" --socket "$hostile" power -
expect "${quoted[5]} " "$cectl" --socket "$hostile" power q
# Read back by the shell, each offered word is one of the names, as one word.
mapfile -t offered < <(complete "$cectl" --socket "$hostile" power "")
words=()
for word in "${offered[@]}"; do
    eval "words=($word)"
    found=0
    for name in AR6K_SD1 "${names[@]}"; do
        if [ "${#words[@]}" = 1 ] && [ "${words[0]}" = "$name" ]; then found=1; fi
    done
    if [ "$found" != 1 ]; then
        echo "FAILED: '$word' reads back as '${words[*]}', no adapter's name"
        failed=1
    fi
done
for ran in "$work"/ran-*; do
    if [ -e "$ran" ]; then
        echo "FAILED: completing the names ran ${ran##*/}"
        failed=1
    fi
done
exit "$failed"
