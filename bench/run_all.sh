#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every row of the performance table, each as a ratio to its baseline measured in the same run:
#   the stream scanner against a vectorised byte sum and md5sum   (bench/scanner_speed.sh)
#   ketra2-decode to CSV and --summary against the scanner alone   (bench/decode_speed.sh)
#   the monitor on Xvfb at "Medium (20Hz)" against a plain reader  (bench/load.sh)
#   LumoConfig and OrvelConfig start to first frame on Xvfb against a Qt Widgets hello-world
#                                                                  (bench/startup.sh)
#   the same start-up in instructions (callgrind), which do not move with the machine's load
#                                                                  (bench/startup_instructions.sh)
#   bench/run_all.sh [BUILD_DIR]     (build by default)
# Needs the targets bench_live_decode, ketra2-decode, ketra2-sim, bench_monitor_load, LumoConfig,
# OrvelConfig and bench_hello_window built in BUILD_DIR (an -O2 RelWithDebInfo build), Xvfb and
# valgrind (`bash scripts/deps.sh --bench` installs what is missing).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
echo "bench/run_all.sh on $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== stream scanner: bash bench/scanner_speed.sh $build 16 5"
bash "$here/scanner_speed.sh" "$build" 16 5
echo
echo "== ketra2-decode: bash bench/decode_speed.sh $build 16 5"
bash "$here/decode_speed.sh" "$build" 16 5
echo
echo "== monitor: bash bench/load.sh $build 10 3 1"
bash "$here/load.sh" "$build" 10 3 1
echo
echo "== configuration tools' start-up: bash bench/startup.sh $build 15"
bash "$here/startup.sh" "$build" 15
echo
echo "== the same start-up in instructions: bash bench/startup_instructions.sh $build"
bash "$here/startup_instructions.sh" "$build"
