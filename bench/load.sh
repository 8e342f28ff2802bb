#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The monitor's load on a real X server: ketra2-sim sends on a pseudo-terminal at 115200 bit/s;
# in each round a plain reader drains it (every 20 ms), then the monitor window (on Xvfb through
# the xcb platform, at RATE) reads it, then the window as the program makes it (status line,
# context menu: "session") and the same recording into a capture ("recording": the bytes read as
# they arrive on a reader thread; "rec-armed": by the port's notifier in the event loop), each for
# SECONDS in a process of its own, and a window that only toggles its caption and redraws one
# small number at the same rate ("floor": what any window ticking so costs on this display).
# Prints every run, then the median CPU share of one core,
# wake-ups a second and peak memory of each, and each CPU share as a ratio to the reader's
# measured in the same rounds (and each recording's to the session's).
#   bench/load.sh [BUILD_DIR] [SECONDS] [ROUNDS] [RATE]     (build, 10, 3, 1 = "Medium (20Hz)")
# BASELINE=/path/to/another/bench_monitor_load adds that build's monitor to every round (before
# and after a change, in the same run). Needs the targets ketra2-sim and bench_monitor_load built
# in BUILD_DIR, and Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-10}"
rounds="${3:-3}"
rate="${4:-1}"
bin="$build/bin"
for program in ketra2-sim bench_monitor_load; do
    if [ ! -x "$bin/$program" ]; then
        echo "load.sh: $bin/$program missing: cmake --build $build --target $program" >&2
        exit 2
    fi
done
if ! command -v Xvfb >/dev/null; then
    echo "load.sh: Xvfb missing (Debian package xvfb)" >&2
    exit 2
fi

work="$(mktemp -d)"
sim_pid=""
xvfb_pid=""
cleanup() {
    for pid in $sim_pid $xvfb_pid; do
        kill -INT "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb writes the number it chose to the descriptor.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 10 -u "$display_fd" display_number
exec {display_fd}>&-
export DISPLAY=":$display_number" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work"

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

rate_names=("Fast (50Hz)" "Medium (20Hz)" "Slow (5Hz)")
echo "simulated unit on $device, 115200 bit/s; monitor at \"${rate_names[$rate]}\" on Xvfb $DISPLAY;"
echo "$rounds rounds of $seconds s per program; $(nproc) cores"
for round in $(seq "$rounds"); do
    "$bin/bench_monitor_load" reader "$device" "$seconds" | tee -a "$work/runs"
    "$bin/bench_monitor_load" monitor "$device" "$seconds" "$rate" 2>/dev/null | tee -a "$work/runs"
    if [ -n "${BASELINE:-}" ]; then
        "$BASELINE" monitor "$device" "$seconds" "$rate" 2>/dev/null | sed 's/^monitor /baseline/' |
            tee -a "$work/runs"
    fi
    for mode in floor session recording rec-nosync rec-armed; do
        "$bin/bench_monitor_load" "$mode" "$device" "$seconds" "$rate" 2>/dev/null | tee -a "$work/runs"
    done
done
kill -INT "$sim_pid"
wait "$sim_pid" || true
sim_pid=""

# Medians by program: the CPU share, its ratio to the reader's, wake-ups and peak memory.
awk '
    function field(name,   i, kv) {
        for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == name) return kv[2] }
        return ""
    }
    function median(list, n,   i, j, t) {
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j)
            if (list[j] < list[i]) { t = list[i]; list[i] = list[j]; list[j] = t }
        return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    {
        p = $1; n = ++count[p]; order[p] = order[p] ? order[p] : ++programs; name[order[p]] = p
        cpu[p, n] = field("cpu_percent"); wake[p, n] = field("wakeups_per_s")
        rss[p, n] = field("peak_rss_kib")
    }
    END {
        print ""
        print "median of " count["reader"] " rounds:"
        for (k = 1; k <= programs; ++k) {
            p = name[k]
            for (i = 1; i <= count[p]; ++i) { c[i] = cpu[p, i]; w[i] = wake[p, i]; r[i] = rss[p, i] }
            m[p] = median(c, count[p]); mw = median(w, count[p]); mr = median(r, count[p])
            printf "  %-9s %7.3f %% of a core  %5.0f wake-ups/s  peak %5.1f MiB", p, m[p], mw, mr / 1024
            if (p != "reader") printf "  %5.2fx the reader", m[p] / m["reader"]
            printf "\n"
        }
        if (m["baseline"] != "") printf "  monitor against baseline: %.2fx the CPU time\n", m["monitor"] / m["baseline"]
        if (m["floor"] > 0) printf "  monitor against floor: %.2fx the CPU time\n", m["monitor"] / m["floor"]
        if (m["recording"] != "" && m["session"] > 0) printf "  recording against session: %.2fx the CPU time\n", m["recording"] / m["session"]
        if (m["rec-armed"] != "" && m["session"] > 0) printf "  rec-armed against session: %.2fx the CPU time\n", m["rec-armed"] / m["session"]
        if (m["rec-armed"] > 0) printf "  recording against rec-armed: %.2fx the CPU time\n", m["recording"] / m["rec-armed"]
        if (m["rec-nosync"] > 0) printf "  recording against rec-nosync (syncs every 2 s against none): %.2fx the CPU time\n", m["recording"] / m["rec-nosync"]
    }' "$work/runs"
grep -E "sent|not taken" "$work/sim.log" || true
