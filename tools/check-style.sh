#!/bin/bash
# The tree's style, checked by machine: every C and C++ file git tracks is as clang-format
# would write it (the root's .clang-format for the layer, its tests and tools; the
# program's folders carry their own), and every shell script passes shellcheck.
#
#   tools/check-style.sh            check (CI runs this)
#   tools/check-style.sh --fix      rewrite the C and C++ files in place
#
# Needs Debian's clang-format (14 on Debian 12: another version formats differently) and
# Debian's shellcheck.
set -euo pipefail

cd "$(dirname "$0")/.."
for tool in clang-format shellcheck; do
    if ! command -v "$tool" >/dev/null; then
        echo "check-style: $tool not found (apt-get install $tool)" >&2
        exit 2
    fi
done

mapfile -t sources < <(git ls-files -- '*.c' '*.cpp' '*.h')  # not the .in templates: @NAME@ is no C++
# The shell scripts: by their ending, and those whose name has none by their first line.
mapfile -t scripts < <(
    git ls-files -- '*.sh' '*.bash'
    git ls-files | while IFS= read -r file; do
        case ${file##*/} in
            *.*) ;;
            *) [ -f "$file" ] && [ ! -L "$file" ] && head -n1 -- "$file" | grep -qE '^#!.*[/ ](ba)?sh$' && echo "$file" ;;
        esac
    done
)

if [ "${1:-}" = --fix ]; then
    clang-format -i -- "${sources[@]}"
    exit 0
fi

status=0
if ! clang-format --dry-run -Werror -- "${sources[@]}"; then
    echo "check-style: the files above are not as clang-format writes them (tools/check-style.sh --fix)" >&2
    status=1
fi
if ! shellcheck -x -- "${scripts[@]}"; then
    status=1
fi
[ "$status" -ne 0 ] || echo "check-style: ${#sources[@]} C/C++ files formatted, ${#scripts[@]} shell scripts clean"
exit "$status"
