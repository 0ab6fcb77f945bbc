#!/usr/bin/env bash
# Start-up and idleness of the real program beside its bare baselines.
#   bench/startup.sh [BUILD_DIR] [ROUNDS] [IDLE_SECONDS]
# BUILD_DIR defaults to build/release. For each display built (headless, and
# terminal on a pty) it alternates tarnvale and the bare program ROUNDS times
# (default 100), printing the medians (with their 10th to 90th percentiles) of the
# time to the first shown frame and of the peak RSS, and their ratios; the terminal
# has two baselines, a C program and the same with the C++ run time loaded. Then
# it counts every thread's context switches of an idle tarnvale (with its control
# socket) over IDLE_SECONDS (default 30).
# With BENCH_CPUS (e.g. 9,10,11) every program runs on those CPUs (taskset).
# Exits non-zero when an idle program woke up.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
bin=${1:-build/release}/bin
rounds=${2:-100}
idle=${3:-30}

for file in tarnvale bench_startup bench_bare_headless; do
    [ -x "$bin/$file" ] || { echo "startup.sh: $bin/$file is not built" >&2; exit 1; }
done
pin=()
[ -z "${BENCH_CPUS:-}" ] || pin=(taskset -c "$BENCH_CPUS")

status=0
"${pin[@]}" "$bin/bench_startup" startup headless "$bin/tarnvale" "$bin/bench_bare_headless" "$rounds" || status=1
displays=(headless)
if [ -x "$bin/bench_bare_terminal" ]; then
    displays+=(terminal)
    for bare in bench_bare_terminal bench_bare_terminal_cxx; do
        [ -x "$bin/$bare" ] || continue
        "${pin[@]}" "$bin/bench_startup" startup terminal "$bin/tarnvale" "$bin/$bare" "$rounds" || status=1
    done
fi
for display in "${displays[@]}"; do
    "${pin[@]}" "$bin/bench_startup" idle "$display" "$bin/tarnvale" "$idle" || status=1
done
exit $status
