#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ketra2-decode's speed as a user sees it, as ratios to the scanner alone measured in the same
# run: the unit's stream (bench_live_decode --write-stream, COPIES times) in one file, then in
# turns `bench_live_decode --scan-file` (the scanner alone, 64 KiB reads), `bench_live_decode
# --scan-file-previous` (the scanner's previous path: DecodeLiveMessage at every position, the
# baseline the CSV goal was first given against), `ketra2-decode --summary FILE` and
# `ketra2-decode FILE >/dev/null` (CSV rows); best user+system CPU time of ROUNDS each.
#   bench/decode_speed.sh [BUILD_DIR] [COPIES] [ROUNDS]     (build, 16, 5 by default)
# BASELINE=/path/to/another/ketra2-decode adds that build's CSV run to every round (before and
# after a change, in the same run). Needs the targets bench_live_decode and ketra2-decode.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
copies="${2:-16}"
rounds="${3:-5}"
bin="$build/bin"
for program in bench_live_decode ketra2-decode; do
    if [ ! -x "$bin/$program" ]; then
        echo "decode_speed.sh: $bin/$program missing: cmake --build $build --target $program" >&2
        exit 2
    fi
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

file="$work/stream.bin"
"$bin/bench_live_decode" --write-stream "$file" "$copies"
cat "$file" >/dev/null  # in the page cache before the first round
messages="$("$bin/bench_live_decode" --scan-file "$file" | awk '{ print $1 }')"

cpu_ms() {  # user+system CPU time of one run of the command, in ms
    local TIMEFORMAT="%3U %3S"
    { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.0f", ($1 + $2) * 1000 }'
}
declare -A best
keep() {  # keep NAME MS: the smaller
    if [ -z "${best[$1]:-}" ] || [ "$2" -lt "${best[$1]}" ]; then best[$1]="$2"; fi
}
for _ in $(seq "$rounds"); do
    keep scan "$(cpu_ms "$bin/bench_live_decode" --scan-file "$file")"
    keep previous "$(cpu_ms "$bin/bench_live_decode" --scan-file-previous "$file")"
    keep summary "$(cpu_ms "$bin/ketra2-decode" --summary "$file")"
    keep csv "$(cpu_ms "$bin/ketra2-decode" "$file")"
    if [ -n "${BASELINE:-}" ]; then keep baseline "$(cpu_ms "$BASELINE" "$file")"; fi
done

echo "$copies copies of the unit's stream in one file ($(stat -c %s "$file") bytes, $messages messages),"
echo "best CPU time of $rounds; ratios are times against the scanner alone and against the"
echo "scanner's previous path"
printf "  %-48s %9s  %18s  %8s  %8s\n" "" "CPU time" "" "scanner" "previous"
row() {  # row LABEL NAME
    awk -v label="$1" -v t="${best[$2]}" -v m="$messages" -v s="${best[scan]}" \
        -v p="${best[previous]}" 'BEGIN {
        printf "  %-48s %6d ms  %6.1f M messages/s  %7.2fx  %7.2fx\n", \
            label, t, m / t / 1e3, t / s, t / p
    }'
}
row "scanner alone (--scan-file)" scan
row "scanner's previous path (--scan-file-previous)" previous
row "ketra2-decode --summary" summary
row "ketra2-decode to CSV" csv
if [ -n "${BASELINE:-}" ]; then
    row "baseline ketra2-decode to CSV" baseline
    awk -v a="${best[csv]}" -v b="${best[baseline]}" \
        'BEGIN { printf "  CSV against baseline: %.2fx as fast\n", b / a }'
fi
