#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs every test: the full build (warnings as errors), the non-GUI
# libraries once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a short run of every fuzz target.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh

jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

# ccache, where installed, lets the build with the default generator below reuse the objects of
# the first build (both folders sit beside each other, so their relative paths are the same).
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi

echo "== Full build and tests"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON \
    "${launcher[@]}"
cmake --build build-test -j "$jobs"
ctest --test-dir build-test -j "$jobs" --timeout 300

# Ninja orders some steps that Makefiles do not (a folder's generated sources used by a target
# in another folder): the GUI programs, and the test suites that use the pictures rendered at
# build time, with CMake's default generator.
echo "== GUI programs with CMake's default generator"
env -u CMAKE_GENERATOR cmake -S . -B build-make -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON \
    -DBUILD_BENCHMARKS=OFF "${launcher[@]}"
cmake --build build-make -j "$jobs" --target LumoConfig OrvelConfig Ketra2LiveMonitor Ketra2Viewer \
    config_ui_tests dashpreview_tests

echo "== Non-GUI tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWARNINGS_AS_ERRORS=ON \
    -DENABLE_SANITIZERS=ON -DBUILD_GUI=OFF -DBUILD_TOOLS=OFF -DBUILD_BENCHMARKS=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --timeout 300

echo "== Fuzz targets, a short run each"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZERS=ON \
    -DBUILD_GUI=OFF -DBUILD_TOOLS=OFF -DBUILD_BENCHMARKS=OFF -DBUILD_TESTING=OFF
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz -j "$jobs" -L fuzz --timeout 300
