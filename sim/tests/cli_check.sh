#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ketra2-sim's command line: wrong usage is refused with a message and status 64, an output that
# cannot be opened with status 2; --pty makes a device that a reader can open, runs until its
# duration or SIGINT and reports what it sent; --output follows the writing rule (links kept,
# FIFOs written directly, nothing left behind by an interrupted or killed run). Every wait is
# for a condition, with a time limit.
#   cli_check.sh <ketra2-sim> <work folder>
set -uo pipefail
sim="$(realpath "$1")"
work="$2"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# wait_for <seconds> <command...>: true once the command succeeds, false after the time limit.
wait_for() {
    local limit=$(( $1 * 20 ))
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# Bytes the process has written so far (Linux).
written() { awk '$1 == "wchar:" { print $2 }' "/proc/$1/io" 2> /dev/null || echo 0; }
has_written() { [ "$(written "$1")" -ge "$2" ]; }
has_bytes() { [ -s "$1" ] && [ "$(stat -c %s "$1")" -ge "$2" ]; }

refused() {  # refused <status> <text expected in the message> <arguments...>
    local want="$1" expected="$2"
    shift 2
    "$sim" "$@" > out.txt 2> err.txt
    local status=$?
    [ "$status" -eq "$want" ] || fail "'$*' ended with $status, not $want"
    grep -q -- "$expected" err.txt || fail "'$*' said: $(cat err.txt)"
}

refused 64 "exactly one" --pty --output x.bin --duration 1
refused 64 "exactly one" --duration 1
refused 64 "needs --duration" --output x.bin
refused 64 "--noise" --pty --noise 2
refused 64 "--noise" --pty --noise abc
refused 64 "--speed" --pty --speed fast
refused 64 "--speed" --pty --speed 100
refused 64 "--seed" --pty --seed -1
refused 64 "--duration" --pty --duration 0
refused 64 "above 0" --output x.bin --duration 0
refused 64 "Unknown option" --bogus
refused 2 "cannot open" --device "$work/no-such-port"
refused 2 "not a serial port" --device /dev/null
refused 2 "no-such-folder" --output "$work/no-such-folder/x.bin" --duration 1
refused 64 "--save goes with" --output x.bin --duration 1 --save y.bin
refused 2 "cannot open" --pty --save "$work/no-such-folder/y.bin"
mkdir folder
refused 2 "Is a directory" --output folder --duration 1
[ ! -e x.bin ] || fail "a refused run left a file"
[ -z "$(ls -A folder)" ] || fail "a refused run wrote into the folder"

# --pty: the device is printed first; a reader gets the stream; the run ends on time, and the
# reader sees the end of the line when it does.
"$sim" --pty --duration 2 --seed 3 > path.txt 2> report.txt &
pid=$!
wait_for 10 test -s path.txt || fail "--pty printed no device"
device=$(head -n 1 path.txt)
[ -c "$device" ] || fail "--pty printed '$device', not a device"
timeout 20 cat "$device" > got.bin
wait "$pid" || fail "--pty --duration 2 ended with $?"
[ -s got.bin ] || fail "nothing read from $device"
grep -q '^type  8 ' report.txt || fail "no count per type: $(cat report.txt)"

# --save keeps exactly the bytes sent: what a reader got is the start of the copy.
"$sim" --pty --duration 2 --seed 4 --noise 0.001 --save saved.bin > path3.txt 2> report3.txt &
pid=$!
for _ in $(seq 50); do [ -s path3.txt ] && break; sleep 0.1; done
device=$(head -n 1 path3.txt)
timeout 1.5 cat "$device" > got3.bin
wait "$pid" || fail "--pty --save ended with $?"
[ -s got3.bin ] || fail "nothing read from $device"
cmp -s -n "$(stat -c %s got3.bin)" got3.bin saved.bin || fail "--save differs from what was read"
[ "$(stat -c %s saved.bin)" -ge "$(stat -c %s got3.bin)" ] || fail "--save is shorter than what was read"

# SIGINT ends a run cleanly, with the report.
"$sim" --pty > path2.txt 2> report2.txt &
pid=$!
wait_for 10 test -s path2.txt || fail "--pty printed no device"
timeout 20 head -c 200 "$(head -n 1 path2.txt)" > /dev/null || fail "no stream on the device"
kill -INT "$pid"
wait "$pid" || fail "SIGINT: ended with $?"
grep -q '^ketra2-sim: sent [1-9]' report2.txt || fail "no report after SIGINT: $(cat report2.txt)"

# An interrupted capture holds what was made and reports the seconds it holds, not those asked.
"$sim" --output long.bin --duration 100000 2> long.txt &
pid=$!
wait_for 60 has_written "$pid" 2000000 || fail "the capture did not grow"
kill -INT "$pid"
wait "$pid" || fail "interrupted capture ended with $?"
seconds=$(sed -n 's/^ketra2-sim: sent [0-9]* messages, [0-9]* bytes in \([0-9.]*\) s.*/\1/p' long.txt)
bytes=$(sed -n 's/^ketra2-sim: sent [0-9]* messages, \([0-9]*\) bytes.*/\1/p' long.txt)
[ -n "$seconds" ] || fail "no report after SIGINT: $(cat long.txt)"
awk -v s="$seconds" 'BEGIN { exit !(s > 0 && s < 100000) }' ||
    fail "interrupted after $seconds s of 100000"
[ "$(stat -c %s long.bin)" -eq "$bytes" ] || fail "long.bin does not hold the $bytes bytes reported"
grep -q "interrupted, the capture is shorter" long.txt || fail "no word of the interruption"

# A killed capture leaves nothing behind (its temporary file has no name), and an earlier
# capture under the name stays as it was.
echo "earlier" > killed.bin
"$sim" --output killed.bin --duration 100000 2> /dev/null &
pid=$!
wait_for 60 has_written "$pid" 2000000 || fail "the capture did not grow"
kill -KILL "$pid"
wait "$pid" 2> /dev/null
[ "$(cat killed.bin)" = "earlier" ] || fail "a killed capture changed the earlier file"
[ "$(ls killed.bin* | wc -l)" -eq 1 ] || fail "a killed capture left: $(ls killed.bin*)"

# A link is followed and stays a link; a FIFO's reader gets the capture.
ln -s real.bin link.bin
"$sim" --output link.bin --duration 2 --seed 5 2> /dev/null || fail "--output link.bin failed"
[ -L link.bin ] && [ -s real.bin ] || fail "the link was not followed and kept"
mkfifo pipe
cat pipe > from-pipe.bin &
reader=$!
"$sim" --output pipe --duration 2 --seed 5 2> /dev/null || fail "--output pipe failed"
wait "$reader"
[ -p pipe ] || fail "the FIFO was replaced"
cmp -s real.bin from-pipe.bin || fail "the FIFO's reader got other bytes than the file"
echo "PASS"
