#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Indexing captures into the session library against `ketra2-decode --summary` over the same
# files (the scan of every file, one after the other), in the same run: COUNT captures of the
# simulated unit of SECONDS each (ketra2-sim --output), then in turns `ketra2-decode --summary`
# on every file and `ketra2-library add` of the folder into a new library; best wall-clock and
# user+system CPU time of ROUNDS each. The goal: the library's wall time at most 1.2x the
# summaries' (it reads on every processor; the summaries on one).
#   bench/library_index.sh [BUILD_DIR] [COUNT] [SECONDS] [ROUNDS]   (build, 20, 3600, 3)
# The full measure of the goal is COUNT=100 (about 2.0 GB of captures in the temporary folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
count="${2:-20}"
seconds="${3:-3600}"
rounds="${4:-3}"
bin="$build/bin"
for program in ketra2-sim ketra2-decode ketra2-library; do
    if [ ! -x "$bin/$program" ]; then
        echo "library_index.sh: $bin/$program missing: cmake --build $build --target $program" >&2
        exit 2
    fi
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/captures"
for i in $(seq "$count"); do
    "$bin/ketra2-sim" --output "$work/captures/run$i.k2cap" --duration "$seconds" --seed "$i" \
        >/dev/null 2>&1
done
cat "$work"/captures/* >/dev/null  # in the page cache before the first round

# wall and user+system CPU of one run of the command, in ms: "WALL CPU"
measure() {
    local TIMEFORMAT="%3R %3U %3S"
    { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.0f %.0f", $1 * 1000, ($2 + $3) * 1000 }'
}
summaries() {
    for f in "$work"/captures/*.k2cap; do "$bin/ketra2-decode" --summary "$f"; done
}
library() {
    rm -f "$work"/lib.sqlite*
    "$bin/ketra2-library" --db "$work/lib.sqlite" add "$work/captures"
}
declare -A wall cpu
keep() {  # keep NAME "WALL CPU"
    local w c
    read -r w c <<<"$2"
    if [ -z "${wall[$1]:-}" ] || [ "$w" -lt "${wall[$1]}" ]; then wall[$1]="$w"; fi
    if [ -z "${cpu[$1]:-}" ] || [ "$c" -lt "${cpu[$1]}" ]; then cpu[$1]="$c"; fi
}
for _ in $(seq "$rounds"); do
    keep summary "$(measure summaries)"
    keep library "$(measure library)"
done
sessions="$("$bin/ketra2-library" --db "$work/lib.sqlite" list | tail -n +2 | wc -l)"

echo "$count captures of ${seconds} s ($(du -sh "$work/captures" | cut -f1)), $(nproc) processors,"
echo "best of $rounds; ratios against ketra2-decode --summary on every file"
printf "  %-40s %9s %9s  %7s\n" "" "wall" "CPU" "wall x"
row() {
    awk -v label="$1" -v w="${wall[$2]}" -v c="${cpu[$2]}" -v s="${wall[summary]}" 'BEGIN {
        printf "  %-40s %6d ms %6d ms  %6.2fx\n", label, w, c, w / s
    }'
}
row "ketra2-decode --summary, file by file" summary
row "ketra2-library add (a new library)" library
echo "  sessions in the library: $sessions"
