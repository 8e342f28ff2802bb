#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Robustness of the monitor's recording, measured end to end: ketra2-sim sends on a
# pseudo-terminal (--pty, 115200 bit/s, --save keeps what it sent) while Ketra2LiveMonitor
# --port ... --record ... records it under a virtual display (Xvfb). Three runs, in parallel:
#   clean  the recording must hold exactly the bytes sent, and decode to the same messages;
#   kill   the monitor is killed (SIGKILL) at a random moment: the recording must be an exact
#          piece of what was sent, ending at its last flush (the gap to the kill is printed);
#   noise  --noise 0.001: undamaged messages lost and false messages accepted, against the same
#          run without noise (ketra2-sim --output, same seed).
# Usage: scripts/robustness.sh [SECONDS [BUILD_DIR [WORK_DIR]]]   (default 600 s, build, a temp dir)
# Needs Xvfb, bc and python3. The simulator starts sending before the monitor has opened its
# pseudo-terminal, so it drops what the terminal cannot hold ("not taken by the line"): the saved
# copy holds only what was taken, and the noisy stream is aligned with the clean one around
# the stretches left out.
set -eu
duration=${1:-600}
build=${2:-build}
work=${3:-$(mktemp -d)}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
echo "robustness: $duration s per run, files in $work"

# Starts a virtual display; prints its number.
start_display() {
    Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null &
    echo $! >"$1"
}

# run NAME NOISE SEED KILL_AT (0: no kill)
run() {
    name=$1 noise=$2 seed=$3 kill_at=$4
    dir=$work/$name
    mkdir -p "$dir"
    display=$(start_display "$dir/xvfb.pid" | head -n 1)
    "$bin/ketra2-sim" --pty --save "$dir/sent.raw" --duration "$duration" --seed "$seed" \
        --noise "$noise" >"$dir/device" 2>"$dir/sim.log" &
    sim=$!
    while [ ! -s "$dir/device" ]; do sleep 0.1; done
    DISPLAY=:$display QT_QPA_PLATFORM=xcb "$bin/Ketra2LiveMonitor" --port "$(cat "$dir/device")" \
        --record "$dir/recorded.k2cap" 2>"$dir/monitor.log" &
    monitor=$!
    if [ "$kill_at" != 0 ]; then
        sleep "$kill_at"
        kill -KILL "$monitor"
        date +%s.%N >"$dir/killed_at"
        wait "$sim" || true
    else
        wait "$sim" || true
        sleep 2  # the last bytes reach the recording
        kill -TERM "$monitor"
    fi
    wait "$monitor" || true
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
}

kill_at=$(awk -v d="$duration" -v r="$(od -An -N2 -tu2 /dev/urandom)" \
    'BEGIN { printf "%.1f", d / 4 + d / 2 * r / 65535 }')
run clean 0 11 0 &
run kill 0 12 "$kill_at" &
run noise 0.001 13 0 &
"$bin/ketra2-sim" --output "$work/noise/clean.k2cap" --duration "$((duration + 10))" --seed 13 \
    2>/dev/null || { mkdir -p "$work/noise" && "$bin/ketra2-sim" --output \
    "$work/noise/clean.k2cap" --duration "$((duration + 10))" --seed 13 2>/dev/null; }
wait

for name in clean kill noise; do
    echo "== $name"
    python3 "$here/capture_stream.py" "$work/$name/recorded.k2cap" "$work/$name/sent.raw" \
        | tee "$work/$name/stream.txt" || true
    if [ "$name" = kill ]; then
        # How long before the kill the last byte kept in the file was read.
        last=$(sed -n 's/^last_read_epoch=//p' "$work/kill/stream.txt")
        echo "kill_after_last_kept_read_seconds=$(echo "$(cat "$work/kill/killed_at") - $last" | bc)"
    fi
    if [ "$name" = noise ]; then
        python3 "$here/decode_compare.py" "$bin/ketra2-decode" "$work/noise/recorded.k2cap" \
            "$work/noise/sent.raw" "$work/noise/clean.k2cap" || true
    else
        python3 "$here/decode_compare.py" "$bin/ketra2-decode" "$work/$name/recorded.k2cap" \
            "$work/$name/sent.raw" || true
    fi
    grep -h "sent\|damaged" "$work/$name/sim.log" | head -n 2
done
