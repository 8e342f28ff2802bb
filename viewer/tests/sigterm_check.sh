#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ketra2Viewer ended by SIGTERM or SIGINT (a logout, kill, Ctrl+C) as by closing its window:
# status 0, and the panes shown are in its settings for the next start.
#   sigterm_check.sh SIM VIEWER WORK
set -u
sim="$1" viewer="$2" work="$3"
rm -rf "$work" && mkdir -p "$work" || exit 1
"$sim" --output "$work/sim.bin" --duration 20 --seed 4 2>/dev/null || exit 1
failed=0
for signal in TERM INT; do
    config="$work/config-$signal"
    mkdir -p "$config"
    XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=offscreen "$viewer" "$work/sim.bin" 2>/dev/null &
    pid=$!
    # Until the file is shown (its panes are what is kept), at most 20 s.
    for _ in $(seq 200); do
        sleep 0.1
        kill -0 "$pid" 2>/dev/null || break
        [ -n "$(find "$config" -name '*.conf' 2>/dev/null)" ] && break  # the recent-file list
    done
    sleep 1
    [ -n "$pid" ] && kill -s "$signal" "$pid"
    wait "$pid"
    status=$?
    conf="$(find "$config" -name '*.conf' | head -1)"
    if [ "$status" -ne 0 ]; then
        echo "SIG$signal: status $status"
        failed=1
    elif [ -z "$conf" ] || ! grep -q '^panes=' "$conf"; then
        echo "SIG$signal: no panes kept in ${conf:-the settings}"
        failed=1
    fi
done
exit $failed
