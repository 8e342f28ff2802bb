#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A long race: a capture of SECONDS of the simulated unit (seed 1, default 86400: 24 hours) made
# once in a temporary folder, then in interleaved rounds `md5sum` of the file, `ketra2-decode
# --summary` of it and the viewer's open until the plots are drawn (bench_viewer_open --file),
# and once the viewer's peak memory holding it. Prints medians, and each as a ratio to its
# baseline of the same run: the summary's CPU to md5sum's, the open to the summary (wall), the
# peak memory to the file's size.
#
#   bash bench/long_session.sh BUILD_DIR [SECONDS] [ROUNDS]
#   BASELINE=/path/to/other/ketra2-decode bash bench/long_session.sh ...   adds its --summary
#   CAPTURE=/path/to/capture bash bench/long_session.sh ...   reads that capture (only read, never
#       written) instead of making one; SECONDS is then only a label
#   SUMMARY_ONLY=1 bash bench/long_session.sh ...   md5sum and the summary only, not the viewer
set -euo pipefail
build=${1:?build folder}
seconds=${2:-86400}
rounds=${3:-3}
bin=$build/bin
viewer=$([[ -n ${SUMMARY_ONLY:-} ]] && echo no || echo yes)
programs=(ketra2-decode)
[[ -n ${CAPTURE:-} ]] || programs+=(ketra2-sim)
[[ $viewer == no ]] || programs+=(bench_viewer_open)
for program in "${programs[@]}"; do
    [[ -x $bin/$program ]] || { echo "build $program first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ -n ${CAPTURE:-} ]]; then
    capture=$CAPTURE
    [[ -r $capture ]] || { echo "cannot read $capture" >&2; exit 2; }
    size=$(stat -c %s "$capture")
    printf 'capture: %s, %.1f MB (%.1f MiB)\n' "$capture" "$(echo "$size / 1000000" | bc -l)" \
        "$(echo "$size / 1048576" | bc -l)"
    cat "$capture" >/dev/null  # in the page cache before the first round
else
    capture=$work/race.k2cap
    start=$(date +%s.%N)
    "$bin/ketra2-sim" --output "$capture" --duration "$seconds" 2>/dev/null
    made=$(echo "$(date +%s.%N) - $start" | bc)
    size=$(stat -c %s "$capture")
    printf 'capture: %d s of the simulated unit, %.1f MB (%.1f MiB), made in %.1f s\n' \
        "$seconds" "$(echo "$size / 1000000" | bc -l)" "$(echo "$size / 1048576" | bc -l)" "$made"
fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# CPU (user + system) and wall seconds of a command, its output discarded.
timed() {
    /usr/bin/time -f '%U %S %e' -o "$work/time" "$@" >/dev/null 2>&1
    awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/md5"; : >"$work/summary"; : >"$work/open"; : >"$work/baseline"
for ((round = 1; round <= rounds; ++round)); do
    timed md5sum "$capture" >>"$work/md5"
    timed "$bin/ketra2-decode" --summary "$capture" >>"$work/summary"
    if [[ -n ${BASELINE:-} ]]; then timed "$BASELINE" --summary "$capture" >>"$work/baseline"; fi
    [[ $viewer == no ]] && continue
    "$bin/bench_viewer_open" --file "$capture" 1 2>/dev/null |
        awk '/open until the plots are drawn/ { printf "%.3f\n", $(NF - 2) / 1000 }' >>"$work/open"
done
md5_cpu=$(cut -d' ' -f1 "$work/md5" | median)
md5_wall=$(cut -d' ' -f2 "$work/md5" | median)
sum_cpu=$(cut -d' ' -f1 "$work/summary" | median)
sum_wall=$(cut -d' ' -f2 "$work/summary" | median)
echo "medians of $rounds interleaved rounds (load average after: $(cut -d' ' -f1-3 /proc/loadavg)):"
printf '  md5sum                    CPU %7.3f s  wall %7.3f s   1\n' "$md5_cpu" "$md5_wall"
printf '  ketra2-decode --summary   CPU %7.3f s  wall %7.3f s   %.2fx md5sum (CPU), %.2fx (wall)\n' \
    "$sum_cpu" "$sum_wall" "$(echo "$sum_cpu / $md5_cpu" | bc -l)" \
    "$(echo "$sum_wall / $md5_wall" | bc -l)"
if [[ -n ${BASELINE:-} ]]; then
    base_cpu=$(cut -d' ' -f1 "$work/baseline" | median)
    printf '  BASELINE --summary        CPU %7.3f s                   %.2fx md5sum (CPU)\n' \
        "$base_cpu" "$(echo "$base_cpu / $md5_cpu" | bc -l)"
fi
[[ $viewer == no ]] && exit 0
open_wall=$(median <"$work/open")
printf '  viewer open to the plots               wall %7.3f s   %.2fx the summary (wall)\n' \
    "$open_wall" "$(echo "$open_wall / $sum_wall" | bc -l)"
echo "viewer memory holding it (one open, every channel shown):"
"$bin/bench_viewer_open" --file "$capture" --memory 2>/dev/null | sed 's/^/  /'
