#!/usr/bin/env bash
# Takes docs/gtk-dialog.png: Tarnvale on the GTK display (simulated device), in a
# private Xvfb at GDK_SCALE=2, the window alone (Xvfb has no window manager, so
# no title bar). Needs xvfb, xdotool and imagemagick (./dev.sh deps).
#   tools/screenshot-gtk.sh [TARNVALE [OUT.png]]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tarnvale=${1:-build/default/bin/tarnvale}
out=${2:-docs/gtk-dialog.png}

work=$(mktemp -d)
pids=()
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
DISPLAY=:$(cat "$work/display")
export DISPLAY
unset WAYLAND_DISPLAY

NO_AT_BRIDGE=1 GDK_SCALE=2 CE_DISPLAY=gtk CE_DEVICE=sim CE_CONTROL="$work/control" "$tarnvale" &
pids+=($!)
window=
for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name '^Tarnvale$' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.05
done
[ -n "$window" ] || { echo "screenshot-gtk.sh: the window did not appear" >&2; exit 1; }
sleep 0.5   # the first frame
mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
"$(dirname "$tarnvale")/cectl" --socket "$work/control" key esc > /dev/null 2>&1 || true
echo "$out: $(identify -format '%wx%h' "$out")"
