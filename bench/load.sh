#!/usr/bin/env bash
# The monitor's load: ketra2-sim sends on a pseudo-terminal at 115200 bit/s; first a plain
# reader drains it, then the monitor window (offscreen, "Fast (50Hz)") reads it, each for the
# same time in a process of its own. Prints the CPU share of one core and the peak memory of
# each; the difference is the cost of decoding and drawing.
#   bench/load.sh [BUILD_DIR] [SECONDS]     (build, 20 s by default)
# Needs the targets ketra2-sim and bench_monitor_load built in BUILD_DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-20}"
bin="$build/bin"
for program in ketra2-sim bench_monitor_load; do
    if [ ! -x "$bin/$program" ]; then
        echo "load.sh: $bin/$program missing: cmake --build $build --target $program" >&2
        exit 2
    fi
done

work="$(mktemp -d)"
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill -INT "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$bin/ketra2-sim" --pty --speed 115200 --seed 1 >"$work/device" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 50); do
    [ -s "$work/device" ] && break
    sleep 0.1
done
device="$(head -n 1 "$work/device")"
if [ -z "$device" ]; then
    echo "load.sh: ketra2-sim gave no device:" >&2
    cat "$work/sim.log" >&2
    exit 1
fi

echo "simulated unit on $device, 115200 bit/s; $seconds s per reader; $(nproc) cores"
"$bin/bench_monitor_load" reader "$device" "$seconds"
"$bin/bench_monitor_load" monitor "$device" "$seconds"
kill -INT "$sim_pid"
wait "$sim_pid" || true
sim_pid=""
grep -E "sent|not taken" "$work/sim.log" || true
