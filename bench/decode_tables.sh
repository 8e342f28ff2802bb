#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ketra2-decode's outputs on one input: the per-message CSV (the default), --wide (50 rows a
# second, every quantity) and --laps, each run three times on a raw file of the simulated unit
# (seed 1, 115200 bit/s); prints the median user + system CPU time of each and its ratio to the
# per-message output, and the size of each output.
#   bench/decode_tables.sh [BUILD_DIR] [SECONDS]     (build, 3600 s of the unit by default)
# Needs the targets ketra2-sim and ketra2-decode built in BUILD_DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-3600}"
bin="$build/bin"
for program in ketra2-sim ketra2-decode; do
    if [ ! -x "$bin/$program" ]; then
        echo "decode_tables.sh: $bin/$program missing: cmake --build $build --target $program" >&2
        exit 2
    fi
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bin/ketra2-sim" --output "$work/run.bin" --duration "$seconds" --seed 1 2>/dev/null
echo "input: $seconds s of the simulated unit, $(stat -c %s "$work/run.bin") bytes"

# CPU seconds (user + system) of one run, its output to a file.
cpu() {
    local out="$1"
    shift
    /usr/bin/time -f "%U %S" -o "$work/time" "$bin/ketra2-decode" "$@" "$work/run.bin" \
        >"$work/$out" 2>/dev/null
    awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
}
median() { sort -n | sed -n 2p; }

base=""
printf "%-14s %10s %8s %14s\n" "output" "CPU s" "ratio" "output bytes"
for mode in per-message --wide --laps; do
    args=()
    [ "$mode" = per-message ] || args=("$mode")
    t=$(for _ in 1 2 3; do cpu "$mode.csv" "${args[@]}"; done | median)
    [ -n "$base" ] || base="$t"
    printf "%-14s %10s %8.2f %14s\n" "$mode" "$t" "$(awk -v a="$t" -v b="$base" 'BEGIN { print a / b }')" \
        "$(stat -c %s "$work/$mode.csv")"
done
