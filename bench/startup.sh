#!/usr/bin/env bash
# Start-up and idleness of the real program beside its bare baselines.
#   bench/startup.sh [BUILD_DIR] [ROUNDS] [IDLE_SECONDS]
# BUILD_DIR defaults to build/release. For each display built (headless, and
# terminal on a pty) it alternates tarnvale and the bare program ROUNDS times
# (default 100), printing the ratio of the medians of the time to the first shown
# frame and of the peak RSS; then it counts every thread's context switches of
# an idle tarnvale (with its control socket) over IDLE_SECONDS (default 30).
# Exits non-zero when an idle program woke up.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
bin=${1:-build/release}/bin
rounds=${2:-100}
idle=${3:-30}

for file in tarnvale bench_startup bench_bare_headless; do
    [ -x "$bin/$file" ] || { echo "startup.sh: $bin/$file is not built" >&2; exit 1; }
done
displays=(headless)
[ -x "$bin/bench_bare_terminal" ] && displays+=(terminal)

status=0
for display in "${displays[@]}"; do
    "$bin/bench_startup" startup "$display" "$bin/tarnvale" "$bin/bench_bare_$display" "$rounds" || status=1
done
for display in "${displays[@]}"; do
    "$bin/bench_startup" idle "$display" "$bin/tarnvale" "$idle" || status=1
done
exit $status
