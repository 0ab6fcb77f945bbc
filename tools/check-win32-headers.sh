#!/bin/bash
# Compiles every source of the program and the kit against mingw-w64's own Win32
# headers plus only the CE-only headers of ce/include (those desktop Win32 lacks),
# to show that the program is plain Win32/CE code and that our CE-only headers
# sit on top of a vendor's <windows.h>.
#
#   tools/check-win32-headers.sh [SOURCE...]   (paths from the tree's root, or absolute;
#                                              default: every .cpp and .h of the program)
#
# Needs Debian's g++-mingw-w64-i686 (i686-w64-mingw32-g++-posix) and libboost-dev.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cxx=${MINGW_CXX:-i686-w64-mingw32-g++-posix}
ce_only=(kfuncs.h msgqueue.h pm.h nuiouser.h)

if ! command -v "$cxx" >/dev/null; then
    echo "check-win32-headers: $cxx not found (apt-get install g++-mingw-w64-i686)" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ce-only" "$work/boost-only"
for header in "${ce_only[@]}"; do
    cp "$root/ce/include/$header" "$work/ce-only/"
done
ln -s /usr/include/boost "$work/boost-only/boost"
# What CE's <windows.h> brings that desktop Win32's lacks; CE's entry point takes
# LPWSTR, which desktop Win32 calls wWinMain.
cat > "$work/prelude.h" <<'PRELUDE'
#include <windows.h>
#include <kfuncs.h>
#define WinMain wWinMain
PRELUDE

# Every program folder is on the include path, as the build puts them there.
includes=()
for dir in app radio monitor common kit res; do
    [ -d "$root/$dir" ] && includes+=(-I "$root/$dir")
done

if [ $# -gt 0 ]; then
    sources=("$@")
else
    mapfile -t sources < <(cd "$root" && find app radio monitor common kit \
        -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
fi

failed=0
for source in "${sources[@]}"; do
    path=$source
    [[ $path == /* ]] || path=$root/$source
    if [[ $path == *.h ]]; then
        # A header is checked on its own, as the first include of a source.
        unit=$work/unit.cpp
        printf '#include "%s"\n' "$path" > "$unit"
    else
        unit=$path
    fi
    if "$cxx" -std=c++17 -fsyntax-only -municode -DUNICODE -D_UNICODE \
        -Wall -Wextra \
        "${includes[@]}" -idirafter "$work/ce-only" -isystem "$work/boost-only" \
        -include "$work/prelude.h" "$unit"; then
        echo "ok      $source"
    else
        echo "FAILED  $source" >&2
        failed=1
    fi
done
exit $failed
