# bash completion for cectl: its commands, options, keys and power states (asked
# from cectl itself: --list-verbs, --list-words), and the adapter names of the
# program at the socket (asked with "cectl adapters").

# _cectl_adapters CECTL [SOCKET]: the adapter names, one a line, as they are.
_cectl_adapters() {
    local -a option=()
    [[ -n $2 ]] && option=(--socket "$2")
    # The reply is one JSON array; the names are the strings after "name":, in which
    # JSON escapes a quote and a backslash (a name holds no space or control byte).
    "$1" "${option[@]}" adapters 2>/dev/null |
        grep -o '"name":"\([^"\\]\|\\.\)*"' |
        sed 's/^"name":"//; s/"$//; s/\\\(.\)/\1/g'
}

# _cectl_offer CUR: of the words read, one a line, those that start with CUR, into
# COMPREPLY as they are (cectl's own words: plain, never expanded).
_cectl_offer() {
    local word
    while IFS= read -r word; do
        [[ $word == "$1"* ]] && COMPREPLY+=("$word")
    done
}

_cectl() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local socket="" i=1
    COMPREPLY=()

    if [[ $prev == --socket ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
    fi
    if [[ ${COMP_WORDS[1]} == --socket ]]; then
        socket=${COMP_WORDS[2]}
        i=3
    fi
    # The command's word and the position of the word being completed after it.
    local command=${COMP_WORDS[i]} at=$((COMP_CWORD - i))

    if ((at <= 0)); then
        _cectl_offer "$cur" < <(
            "${COMP_WORDS[0]}" --list-verbs 2>/dev/null
            if ((i == 1)); then printf '%s\n' --socket --help --version; fi
        )
        return 0
    fi
    case $command:$at in
        power:1)
            # The names come from a profile or the kernel and may hold $(...), `...`,
            # * or a leading -: never expanded (compgen -W would run them), only
            # compared, and offered quoted as the shell reads them back.
            local name quoted
            while IFS= read -r name; do
                printf -v quoted '%q' "$name"
                [[ $name == "$cur"* || $quoted == "$cur"* ]] && COMPREPLY+=("$quoted")
            done < <(_cectl_adapters "${COMP_WORDS[0]}" "$socket")
            ;;
        *)
            # The words the argument may be (a key, a power state, an option).
            _cectl_offer "$cur" < <("${COMP_WORDS[0]}" --list-words "$command" "$at" 2>/dev/null)
            ;;
    esac
    return 0
}

complete -F _cectl cectl
