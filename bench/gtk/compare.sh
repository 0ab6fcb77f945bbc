#!/usr/bin/env bash
# Tarnvale on the GTK display against the bare GTK 3 baseline, in a private Xvfb:
# start-up to the first painted frame and peak RSS (medians of RUNS runs, taken
# in turns), and the wake-ups of one idle run of IDLE seconds each.
#   bench/gtk/compare.sh [BUILD_DIR [RUNS [IDLE]]]     (default build/release 15 10)
set -euo pipefail
build=${1:-build/release}
runs=${2:-15}
idle=${3:-10}
bin=$build/bin
for program in "$bin/tarnvale" "$bin/bench_gtk_bare" "$bin/bench_gtk_mapwait"; do
    [ -x "$program" ] || { echo "compare.sh: $program is missing (build $build first)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$work/display")
unset WAYLAND_DISPLAY
export NO_AT_BRIDGE=1   # the same for both: no accessibility bus here

tarnvale() { CE_DISPLAY=gtk CE_DEVICE=sim "$bin/bench_gtk_mapwait" "$@" "$bin/tarnvale"; }
bare() { "$bin/bench_gtk_mapwait" "$@" "$bin/bench_gtk_bare"; }
tarnvale > /dev/null; bare > /dev/null   # warm the page cache and the font cache
for ((i = 0; i < runs; i++)); do
    tarnvale >> "$work/tarnvale"
    bare >> "$work/bare"
done

median() {  # median FIELD FILE
    grep -o "$1=[0-9.]*" "$2" | cut -d= -f2 | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
printf '%-22s %12s %12s %8s\n' "median of $runs runs" tarnvale baseline ratio
for field in map_ms frame_ms hwm_kb; do
    t=$(median $field "$work/tarnvale")
    b=$(median $field "$work/bare")
    printf '%-22s %12s %12s %8s\n' "$field" "$t" "$b" "$(awk -v t="$t" -v b="$b" 'BEGIN { printf "%.2f", t / b }')"
done
echo "idle for ${idle} s (context switches of all threads):"
echo "  tarnvale: $(tarnvale --idle "$idle" | grep -o 'wakeups=[0-9]*')"
echo "  baseline: $(bare --idle "$idle" | grep -o 'wakeups=[0-9]*')"
