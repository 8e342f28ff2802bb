#!/usr/bin/env bash
# ketra2-sim's command line: wrong options are refused with a message and status 2; --pty makes
# a device that a reader can open, runs until its duration or SIGINT and reports what it sent.
#   cli_check.sh <ketra2-sim> <work folder>
set -uo pipefail
sim="$(realpath "$1")"
work="$2"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

refused() {  # refused <text expected in the message> <arguments...>
    local expected="$1"
    shift
    "$sim" "$@" > out.txt 2> err.txt
    local status=$?
    [ "$status" -eq 2 ] || fail "'$*' ended with $status, not 2"
    grep -q -- "$expected" err.txt || fail "'$*' said: $(cat err.txt)"
}

refused "exactly one" --pty --output x.bin --duration 1
refused "exactly one" --duration 1
refused "needs --duration" --output x.bin
refused "--noise" --pty --noise 2
refused "--noise" --pty --noise abc
refused "--speed" --pty --speed fast
refused "--speed" --pty --speed 100
refused "--seed" --pty --seed -1
refused "--duration" --pty --duration 0
refused "cannot open" --device "$work/no-such-port"
refused "not a serial port" --device /dev/null
refused "no-such-folder" --output "$work/no-such-folder/x.bin" --duration 1
refused "--save goes with" --output x.bin --duration 1 --save y.bin
refused "cannot open" --pty --save "$work/no-such-folder/y.bin"
[ ! -e x.bin ] || fail "a refused run left a file"

# --pty: the device is printed first; a reader gets the stream; the run ends on time.
"$sim" --pty --duration 2 --seed 3 > path.txt 2> report.txt &
pid=$!
for _ in $(seq 50); do [ -s path.txt ] && break; sleep 0.1; done
device=$(head -n 1 path.txt)
[ -c "$device" ] || fail "--pty printed '$device', not a device"
timeout 1.5 cat "$device" > got.bin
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
sleep 1
kill -INT "$pid"
wait "$pid" || fail "SIGINT: ended with $?"
grep -q '^ketra2-sim: sent [1-9]' report2.txt || fail "no report after SIGINT: $(cat report2.txt)"
echo "PASS"
