#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every libFuzzer target found in a build folder for a given time each.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]        (SECONDS: per target, 60 by default)
#
# BUILD_DIR is a folder configured with -DBUILD_FUZZERS=ON and built, for example:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZERS=ON \
#         -DBUILD_GUI=OFF -DBUILD_TOOLS=OFF -DBUILD_BENCHMARKS=OFF -DBUILD_TESTING=OFF
#   cmake --build build-fuzz
# This script builds nothing. A target is any executable in BUILD_DIR that holds a libFuzzer
# entry point (LLVMFuzzerTestOneInput). Each keeps its growing corpus in
# BUILD_DIR/fuzz-corpus/<target>/ (seeded from fuzz/corpus/<target>/ when that exists) and
# writes crash inputs to BUILD_DIR/fuzz-artifacts/<target>/. Exit status 0 when every target
# ran its time without a crash or a sanitizer report, 1 otherwise, 64 for wrong usage.
set -uo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -d "$1" ]; then
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 64
fi
build="$(cd "$1" && pwd)"
seconds="${2:-60}"
case "$seconds" in
    ''|*[!0-9]*) echo "SECONDS must be a whole number" >&2; exit 64 ;;
esac
here="$(cd "$(dirname "$0")" && pwd)"

mapfile -t targets < <(find "$build" -type f -perm -u+x ! -path '*/CMakeFiles/*' \
    ! -name '*.so*' -exec grep -l -a -s LLVMFuzzerTestOneInput {} + | sort)
if [ ${#targets[@]} -eq 0 ]; then
    echo "No fuzz targets found in $build (configure it with -DBUILD_FUZZERS=ON and build)." >&2
    exit 1
fi

failed=()
for exe in "${targets[@]}"; do
    name="$(basename "$exe")"
    corpus="$build/fuzz-corpus/$name"
    artifacts="$build/fuzz-artifacts/$name/"
    mkdir -p "$corpus" "$artifacts"
    seeds=()
    [ -d "$here/corpus/$name" ] && seeds=("$here/corpus/$name")
    echo "== $name: $seconds s"
    if "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts" \
        "$corpus" "${seeds[@]}"; then
        echo "== $name: no crash"
    else
        echo "== $name: FAILED (inputs in $artifacts)"
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed: ${failed[*]}"
    exit 1
fi
echo "All ${#targets[@]} fuzz targets ran $seconds s each without a crash."
