#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The configuration tools' start-up counted in instructions (valgrind's callgrind), which unlike
# wall time stay the same from run to run on a loaded machine: LumoConfig, OrvelConfig and
# bench_hello_window each run once under one Xvfb display through the xcb platform, from start to
# the first frame on the display (as bench/startup.sh runs them), and the script prints the
# instructions each program's own process executed and their ratio to the hello-world's.
#   bench/startup_instructions.sh [BUILD_DIR]      (build)
# BASELINE=/path/to/another/build adds that build's LumoConfig and OrvelConfig. Needs valgrind
# and xvfb-run; builds nothing (the same targets as bench/startup.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
for tool in valgrind xvfb-run; do
    if ! command -v "$tool" >/dev/null; then
        echo "startup_instructions.sh: $tool missing" >&2
        exit 2
    fi
done
names=(hello LumoConfig OrvelConfig)
commands=("$build/bin/bench_hello_window" "$build/bin/LumoConfig" "$build/bin/OrvelConfig")
if [ -n "${BASELINE:-}" ]; then
    names+=(LumoConfig-baseline OrvelConfig-baseline)
    commands+=("$BASELINE/bin/LumoConfig" "$BASELINE/bin/OrvelConfig")
fi
for command in "${commands[@]}"; do
    if [ ! -x "$command" ]; then
        echo "startup_instructions.sh: $command missing" >&2
        exit 2
    fi
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Instructions of the program's own process: callgrind writes one file per process (Qt may fork
# a helper), each naming its pid; the program's is the first pid.
count() {
    rm -f "$work"/out.*
    xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb \
        DASHTOOLS_EXIT_AFTER_FIRST_FRAME=1 valgrind --tool=callgrind \
        --callgrind-out-file="$work/out.%p" "$1" >/dev/null 2>"$work/stderr" || {
        echo "startup_instructions.sh: $1 failed:" >&2
        cat "$work/stderr" >&2
        exit 1
    }
    local first
    first="$(ls "$work"/out.* | sort -t. -k2 -n | head -1)"
    awk '/^totals:/ { print $2 }' "$first"
}

declare -A instructions
for ((i = 0; i < ${#names[@]}; ++i)); do
    instructions[${names[i]}]="$(count "${commands[i]}")"
done
printf '%-22s %16s %8s\n' "program" "instructions" "x hello"
for name in "${names[@]}"; do
    printf '%-22s %16s %8s\n' "$name" "${instructions[$name]}" \
        "$(awk -v a="${instructions[$name]}" -v b="${instructions[hello]}" \
            'BEGIN { printf "%.2fx", a / b }')"
done
