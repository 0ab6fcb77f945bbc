#!/usr/bin/env bash
# Tarnvale on the GTK display against the bare GTK 3 baseline, each in a private Xvfb:
# start-up to the first painted frame and peak RSS (medians of RUNS runs taken in
# turns, with the 10th to 90th percentiles and the absolute figures beside the
# ratio), and the wake-ups of one idle run of IDLE seconds each.
#   bench/gtk/compare.sh [BUILD_DIR [RUNS [IDLE]]]     (default build/release 15 10)
# Two server states, as GTK sees them:
#   fresh    the server resets whenever its last client leaves (Xvfb's default), so
#            every run is a GTK program's first on it: GDK probes GLX and loads Mesa's
#            software renderer (tens of MB in both programs, which hides the gap);
#   desktop  the server lives on (-noreset) and a GTK program has run, as on a desktop:
#            GDK finds its visuals cached on the root window and loads no GL.
# With BENCH_CPUS (e.g. 9,10,11) both programs run on those CPUs (taskset).
set -euo pipefail
build=${1:-build/release}
runs=${2:-15}
idle=${3:-10}
bin=$build/bin
for program in "$bin/tarnvale" "$bin/bench_gtk_bare" "$bin/bench_gtk_mapwait"; do
    [ -x "$program" ] || { echo "compare.sh: $program is missing (build $build first)" >&2; exit 1; }
done
command -v Xvfb > /dev/null || { echo "compare.sh: Xvfb is not installed (Debian: xvfb)" >&2; exit 1; }
command -v xdotool > /dev/null || { echo "compare.sh: xdotool is not installed (Debian: xdotool)" >&2; exit 1; }
pin=()
[ -z "${BENCH_CPUS:-}" ] || pin=(taskset -c "$BENCH_CPUS")

work=$(mktemp -d)
xvfb=
stop_server() { if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; xvfb=; fi; }
trap 'stop_server; rm -rf "$work"' EXIT
unset WAYLAND_DISPLAY
export NO_AT_BRIDGE=1   # the same for both: no accessibility bus here

start_server() {  # start_server [XVFB OPTIONS]
    rm -f "$work/display"
    exec 3> "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp "$@" > /dev/null 2>&1 &
    xvfb=$!
    exec 3>&-
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || { echo "compare.sh: Xvfb did not start" >&2; exit 1; }
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
    # Xvfb starts with the pointer at the screen's centre, over the centred dialog but not
    # over the bare window (at 0,0): GTK would then ask the widget under it for a tooltip
    # 500 ms on, a wake-up neither program makes by itself. The far corner is under neither.
    xdotool mousemove 1279 1023
}

tarnvale() { CE_DISPLAY=gtk CE_DEVICE=sim "${pin[@]}" "$bin/bench_gtk_mapwait" "$@" "$bin/tarnvale"; }
bare() { "${pin[@]}" "$bin/bench_gtk_mapwait" "$@" "$bin/bench_gtk_bare"; }

quantile() {  # quantile Q FIELD FILE: the value at Q (0.5: the median) of FIELD's values
    grep -o "$2=[0-9.]*" "$3" | cut -d= -f2 | sort -n |
        awk -v q="$1" '{ v[NR] = $1 } END { i = int(q * NR) + 1; if (i > NR) i = NR; print v[i] }'
}

measure() {  # measure STATE XVFB-OPTIONS...
    local state=$1 field t b scale unit
    shift
    start_server "$@"
    : > "$work/tarnvale"
    : > "$work/bare"
    tarnvale > /dev/null; bare > /dev/null   # warm the page cache and the font cache
    for ((i = 0; i < runs; i++)); do
        tarnvale >> "$work/tarnvale"
        bare >> "$work/bare"
    done
    echo "GTK, $state server: medians of $runs runs [10th-90th percentile]"
    printf '  %-10s %24s %24s %7s\n' "" tarnvale baseline ratio
    for field in map_ms frame_ms hwm_kb; do
        scale=1 unit=ms
        [ "$field" != hwm_kb ] || scale=1024 unit=MB
        t=$(quantile 0.5 $field "$work/tarnvale")
        b=$(quantile 0.5 $field "$work/bare")
        printf '  %-10s %24s %24s %7s\n' "${field%_*}" \
            "$(awk -v m="$t" -v lo="$(quantile 0.1 $field "$work/tarnvale")" -v hi="$(quantile 0.9 $field "$work/tarnvale")" -v s=$scale -v u=$unit \
                'BEGIN { printf "%.1f %s [%.1f-%.1f]", m / s, u, lo / s, hi / s }')" \
            "$(awk -v m="$b" -v lo="$(quantile 0.1 $field "$work/bare")" -v hi="$(quantile 0.9 $field "$work/bare")" -v s=$scale -v u=$unit \
                'BEGIN { printf "%.1f %s [%.1f-%.1f]", m / s, u, lo / s, hi / s }')" \
            "$(awk -v t="$t" -v b="$b" 'BEGIN { printf "%.2fx", t / b }')"
    done
    echo "  idle for ${idle} s (context switches of all threads): tarnvale $(tarnvale --idle "$idle" | grep -o 'wakeups=[0-9]*'), baseline $(bare --idle "$idle" | grep -o 'wakeups=[0-9]*')"
    stop_server
}

measure fresh
measure desktop -noreset
