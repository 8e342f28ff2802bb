#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The stream scanner's speed as ratios to baselines measured in the same run:
# - in the process (Google Benchmark, best CPU time of 5 repetitions): the scanner over the
#   unit's stream against two sums of the same bytes, the strict one (SSE2 psadbw, 16 bytes an
#   instruction) and a plain loop as the compiler vectorises it at -O2 (likely the sum the speed
#   goals were first set against), and against the scanner's previous inner loop (the
#   dispatcher over a subspan at every position);
# - as programs: the stream written COPIES times to a file, then `md5sum FILE` and
#   `bench_live_decode --scan-file FILE` (64 KiB reads, like a decoding tool) timed in turns,
#   best user+system CPU time of ROUNDS each.
#   bench/scanner_speed.sh [BUILD_DIR] [COPIES] [ROUNDS]     (build, 16, 5 by default)
# Needs the target bench_live_decode built in BUILD_DIR (an -O2 RelWithDebInfo build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
copies="${2:-16}"
rounds="${3:-5}"
bench="$build/bin/bench_live_decode"
if [ ! -x "$bench" ]; then
    echo "scanner_speed.sh: $bench missing: cmake --build $build --target bench_live_decode" >&2
    exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# --- In the process -------------------------------------------------------------------------
"$bench" --benchmark_filter='BM_Scanner|BM_DecodeLiveMessageLoop|BM_SumBytes' \
    --benchmark_repetitions="$rounds" --benchmark_format=csv >"$work/bench.csv" 2>/dev/null
# name -> best CPU time in ms; messages in the unit's stream; bytes in each stream.
best() {
    awk -F, -v want="\"$1\"" '$1 == want {
        t = $4; if ($5 == "ns") t /= 1e6; else if ($5 == "us") t /= 1e3; else if ($5 == "s") t *= 1e3
        if (min == "" || t < min) min = t
    } END { printf "%.4f", min }' "$work/bench.csv"
}
counter() {  # counter() NAME BENCHMARK: the counter's value in the benchmark's first row
    awk -F, -v col="\"$1\"" -v want="\"$2\"" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == col) c = i }
        NR > 1 && c && $1 == want { printf "%.0f", $c; exit }' "$work/bench.csv"
}
messages="$(counter stream_messages BM_SumBytesVectorised)"
bytes_unit="$(counter stream_bytes BM_SumBytesVectorised)"
sum_vector="$(best BM_SumBytesVectorised)"
sum_plain="$(best BM_SumBytesCompilerVectorised)"

echo "In the process: the unit's stream ($messages messages, $bytes_unit bytes) and a stream of"
echo "random bytes only, best CPU time of $rounds; ratios are times against the two byte sums:"
echo "psadbw = the SSE2 psadbw sum (strict), plain -O2 = the plain loop as gcc vectorises it at -O2"
printf "  %-44s %11s  %18s  %11s  %7s  %10s\n" "" "CPU time" "" "" "psadbw" "plain -O2"
row() {  # row LABEL BENCHMARK
    local t
    t="$(best "$2")"
    awk -v label="$1" -v t="$t" -v m="$(counter stream_messages "$2")" \
        -v b="$(counter stream_bytes "$2")" -v sv="$sum_vector" -v sp="$sum_plain" 'BEGIN {
        printf "  %-44s %8.3f ms  %7.0f M messages/s  %6.0f MB/s  %6.1fx  %9.1fx\n", \
            label, t, m / t / 1e3, b / t / 1e3, t / sv, t / sp
    }'
}
row "byte sum, SSE2 psadbw" BM_SumBytesVectorised
row "byte sum, plain loop vectorised by gcc -O2" BM_SumBytesCompilerVectorised
row "byte sum, one byte at a time" BM_SumBytes
row "scanner, whole stream" BM_ScannerFeed/0/0
row "scanner, 4096-byte pieces" BM_ScannerFeed/4096/0
row "scanner, 64-byte pieces" BM_ScannerFeed/64/0
row "scanner, views counted, values not decoded" BM_ScannerViews
row "scanner, running sum of first values" BM_ScannerFeedRunningSum
row "previous scanner path, whole stream" BM_ScannerPreviousPath/0/0
row "DecodeLiveMessage at every position" BM_DecodeLiveMessageLoop
row "scanner, random bytes" BM_ScannerFeed/0/1
row "previous scanner path, random bytes" BM_ScannerPreviousPath/0/1
awk -v new="$(best BM_ScannerFeed/0/0)" -v old="$(best BM_ScannerPreviousPath/0/0)" \
    -v newNoise="$(best BM_ScannerFeed/0/1)" -v oldNoise="$(best BM_ScannerPreviousPath/0/1)" \
    'BEGIN { printf "  scanner against its previous path: %.2fx as fast (random bytes: %.2fx)\n", \
        old / new, oldNoise / newNoise }'

# --- As programs, against md5sum --------------------------------------------------------------
file="$work/stream.bin"
"$bench" --write-stream "$file" "$copies"
bytes="$(stat -c %s "$file")"
cat "$file" >/dev/null  # in the page cache before the first round

cpu_ms() {  # user+system CPU time of one run of the command, in ms
    local TIMEFORMAT="%3U %3S"
    { time "$@" >/dev/null; } 2>&1 | awk '{ printf "%.0f", ($1 + $2) * 1000 }'
}
md5_best=""
scan_best=""
for _ in $(seq "$rounds"); do
    t="$(cpu_ms md5sum "$file")"
    if [ -z "$md5_best" ] || [ "$t" -lt "$md5_best" ]; then md5_best="$t"; fi
    t="$(cpu_ms "$bench" --scan-file "$file")"
    if [ -z "$scan_best" ] || [ "$t" -lt "$scan_best" ]; then scan_best="$t"; fi
done
"$bench" --scan-file "$file" >"$work/scan.txt"
echo
echo "As programs: $copies copies of the stream in one file ($bytes bytes), best CPU time of $rounds"
echo "  scanner found: $(cat "$work/scan.txt")"
awk -v b="$bytes" -v md5="$md5_best" -v scan="$scan_best" 'BEGIN {
    printf "  %-36s %6d ms  %7.0f MB/s\n", "md5sum", md5, b / md5 / 1e3
    printf "  %-36s %6d ms  %7.0f MB/s  %4.2fx the time of md5sum\n", \
        "bench_live_decode --scan-file", scan, b / scan / 1e3, scan / md5
}'
