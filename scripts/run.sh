#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the project and starts one of its programs.
#   run.sh [lumo|orvel|monitor|demo|viewer] [program arguments...]   a window (lumo by
#                                       default); demo: the monitor reading its simulated unit;
#                                       viewer without a file: five simulated minutes in it
#   run.sh dashcfg|decode|sim [arguments...]                    a command-line tool
# Without a display the window runs on a virtual one (xvfb-run) for a few
# seconds and a screenshot of it is saved; the script prints where.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh

word="${1:-lumo}"
[ $# -gt 0 ] && shift
case "$word" in
    lumo)    program=LumoConfig;        kind=window ;;
    orvel)   program=OrvelConfig;       kind=window ;;
    monitor) program=Ketra2LiveMonitor; kind=window ;;
    # The monitor on its built-in simulated unit, connected at once: no hardware needed.
    demo)    program=Ketra2LiveMonitor; kind=window; set -- --demo --connect "$@" ;;
    viewer)  program=Ketra2Viewer;      kind=window ;;
    dashcfg) program=dashcfg;           kind=tool ;;
    decode)  program=ketra2-decode;     kind=tool ;;
    library) program=ketra2-library;    kind=tool ;;
    sim)     program=ketra2-sim;        kind=tool ;;
    *) echo "unknown program '$word': use lumo, orvel, monitor, demo, viewer, dashcfg, decode, library or sim" >&2
       exit 64 ;;
esac

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target "$program"
exe="$root/build/bin/$program"

if [ "$word" = viewer ] && [ $# -eq 0 ]; then
    # Nothing to open given: five minutes of the simulated unit (a car lapping its circuit).
    cmake --build build -j "$(nproc)" --target ketra2-sim
    demo="$root/build/simulated-session.bin"
    "$root/build/bin/ketra2-sim" --output "$demo" --duration 300 --seed 7 2>/dev/null
    set -- "$demo"
fi

if [ "$kind" = tool ] || [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$exe" "$@"
fi

echo "No display found: running $program on a virtual display (xvfb-run) and taking a screenshot."
shots="$root/shots"
mkdir -p "$shots"
# One file per word: the demo (the monitor window with live values) and the monitor without
# --demo (its port dialog) are the same program but not the same picture.
case "$word" in
    monitor) shot="$shots/$program-dialog.png" ;;
    *)       shot="$shots/$program.png" ;;
esac
seconds="${RUN_SECONDS:-6}"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$1" "${@:4}" &
    pid=$!
    sleep "$3"
    import -window root "$2"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
' _ "$exe" "$shot" "$seconds" "$@"
echo "Screenshot of $program saved to $shot"
