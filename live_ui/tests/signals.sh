#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The monitor and the signals of its system, end to end:
#   - SIGINT or SIGTERM while a replay waits to open a FIFO that has no writer ends it with 0;
#   - a recording that reaches the file-size limit (ulimit -f) stops with its reason and the
#     program goes on (SIGXFSZ does not end it), until it is asked to stop.
# Usage: signals.sh MONITOR SIM WORKDIR
set -u
monitor=$1 sim=$2 work=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
export QT_QPA_PLATFORM=offscreen
fail=0

for sig in INT TERM; do
    mkfifo "$work/fifo.$sig" || exit 1
    "$monitor" --replay "$work/fifo.$sig" 2>"$work/err.$sig" &
    pid=$!
    # Once it waits in the open (a busy machine may take seconds to get there).
    for _ in $(seq 1 200); do
        grep -q wait_for_partner "/proc/$pid/wchan" 2>/dev/null && break
        sleep 0.1
    done
    kill -"$sig" "$pid"
    wait "$pid"
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "SIG$sig while opening a FIFO with no writer: exit $status: $(cat "$work/err.$sig")"
        fail=1
    fi
done

"$sim" --output "$work/s.raw" --duration 3 --seed 3 >/dev/null 2>&1 || { echo "ketra2-sim failed"; exit 1; }
(ulimit -f 4 && exec "$monitor" --replay "$work/s.raw" --speed 4 --record "$work/rec.k2cap") \
    2>"$work/err.fsize" &
pid=$!
sleep 3
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
    echo "recording at the file-size limit: exit $status (153: ended by SIGXFSZ)"
    fail=1
fi
size=$(stat -c %s "$work/rec.k2cap" 2>/dev/null || echo 0)
if [ "$size" -le 0 ] || [ "$size" -gt 4096 ]; then
    echo "recording at the file-size limit: $size bytes, expected 1 to 4096"
    fail=1
fi
exit "$fail"
