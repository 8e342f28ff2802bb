#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whether two builds' configuration tools look the same: LumoConfig and OrvelConfig of BUILD_DIR
# and of BASELINE_DIR each start on one Xvfb display through the xcb platform, the screen is
# grabbed once the window shows (a second after the start), and the two grabs of each tool are
# compared pixel by pixel (ImageMagick's import and compare). Prints the number of differing
# pixels of each tool and ends with status 1 when any differ.
#   bench/startup_screens.sh BUILD_DIR BASELINE_DIR [OUT_DIR]      (grabs kept in OUT_DIR)
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: bench/startup_screens.sh BUILD_DIR BASELINE_DIR [OUT_DIR]" >&2
    exit 64
fi
for tool in xvfb-run import compare; do
    if ! command -v "$tool" >/dev/null; then
        echo "startup_screens.sh: $tool missing (Debian packages xvfb, imagemagick)" >&2
        exit 2
    fi
done
if [ -z "${STARTUP_SCREENS_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" env STARTUP_SCREENS_DISPLAY=1 bash "$0" "$@"
fi
build="$1"
baseline="$2"
out="${3:-$(mktemp -d)}"
mkdir -p "$out"

grab() {  # grab PROGRAM PNG
    QT_QPA_PLATFORM=xcb "$1" >/dev/null 2>&1 &
    local pid=$!
    sleep 1.5
    import -window root "$2"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

status=0
for program in LumoConfig OrvelConfig; do
    grab "$baseline/bin/$program" "$out/$program-baseline.png"
    grab "$build/bin/$program" "$out/$program.png"
    differing="$(compare -metric AE "$out/$program-baseline.png" "$out/$program.png" \
        "$out/$program-difference.png" 2>&1 || true)"
    echo "$program: $differing pixels differ ($out/$program.png)"
    if [ "$differing" != "0" ]; then
        status=1
    fi
done
exit "$status"
