#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The configuration tools' start-up on a real X server: wall time from starting the program to its
# window's first frame on the display (then the program ends at once), for LumoConfig, OrvelConfig
# and bench_hello_window (a Qt Widgets hello-world built with the same flags), run in turn in
# ROUNDS rounds under one Xvfb display (xvfb-run -a) through the xcb platform, after one warm-up
# run each. Prints every run, then each program's median wall time and CPU time (user + system)
# and their ratios to the hello-world's.
#   bench/startup.sh [BUILD_DIR] [ROUNDS]      (build, 15)
# BASELINE=/path/to/another/build adds that build's LumoConfig and OrvelConfig to every round
# (before and after a change, in the same run). Builds nothing: needs the targets LumoConfig,
# OrvelConfig and bench_hello_window built in BUILD_DIR, and xvfb-run (Debian package xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-15}"
bin="$build/bin"
for program in LumoConfig OrvelConfig bench_hello_window; do
    if [ ! -x "$bin/$program" ]; then
        echo "startup.sh: $bin/$program missing: cmake --build $build --target $program" >&2
        exit 2
    fi
done
if [ -z "${STARTUP_SH_DISPLAY:-}" ]; then
    if ! command -v xvfb-run >/dev/null; then
        echo "startup.sh: xvfb-run missing (Debian package xvfb)" >&2
        exit 2
    fi
    exec xvfb-run -a -s "-screen 0 1920x1080x24" env STARTUP_SH_DISPLAY=1 \
        bash "$0" "$build" "$rounds"
fi

names=(hello LumoConfig OrvelConfig)
commands=("$bin/bench_hello_window" "$bin/LumoConfig" "$bin/OrvelConfig")
if [ -n "${BASELINE:-}" ]; then
    names+=(LumoConfig-baseline OrvelConfig-baseline)
    commands+=("$BASELINE/bin/LumoConfig" "$BASELINE/bin/OrvelConfig")
fi
count=${#names[@]}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One run: "WALL CPU" in milliseconds, start to exit, CPU being user + system time of the
# program; it must end by itself with status 0.
run_once() {
    local TIMEFORMAT='%3R %3U %3S' times
    if ! times="$({ time QT_QPA_PLATFORM=xcb DASHTOOLS_EXIT_AFTER_FIRST_FRAME=1 timeout 60 "$1" \
        >/dev/null 2>"$work/stderr"; } 2>&1)"; then
        echo "startup.sh: $1 failed:" >&2
        cat "$work/stderr" >&2
        exit 1
    fi
    awk '{ printf "%.0f %.0f", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times"
}

for ((i = 0; i < count; ++i)); do
    run_once "${commands[i]}" >/dev/null
done
for ((round = 1; round <= rounds; ++round)); do
    line="round $round:"
    # Each round starts with the next program, so that none always runs first.
    for ((k = 0; k < count; ++k)); do
        i=$(((round + k) % count))
        read -r wall cpu <<<"$(run_once "${commands[i]}")"
        echo "$wall" >>"$work/${names[i]}.wall"
        echo "$cpu" >>"$work/${names[i]}.cpu"
        line+=" ${names[i]} $wall ms (CPU $cpu ms)"
    done
    echo "$line"
done

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m }'; }
hello_wall="$(median "$work/hello.wall")"
hello_cpu="$(median "$work/hello.cpu")"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
echo
printf '%-22s %12s %8s %12s %8s\n' "program" "wall ms" "x hello" "CPU ms" "x hello"
for ((i = 0; i < count; ++i)); do
    wall="$(median "$work/${names[i]}.wall")"
    cpu="$(median "$work/${names[i]}.cpu")"
    printf '%-22s %12s %8s %12s %8s\n' "${names[i]}" "$wall" "$(ratio "$wall" "$hello_wall")" \
        "$cpu" "$(ratio "$cpu" "$hello_cpu")"
done
echo "(medians of $rounds rounds, start to first frame on Xvfb, $(nproc) cores," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg))"
