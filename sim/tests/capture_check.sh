#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A capture of the simulated unit decodes (ketra2-decode) to exactly the messages the simulator
# reports having sent, type by type, with no byte skipped; with noise the decoder resynchronises.
#   capture_check.sh <ketra2-sim> <ketra2-decode> <work folder>
set -euo pipefail
sim="$(realpath "$1")"
decode="$(realpath "$2")"
work="$3"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

"$sim" --output cap.bin --duration 20 --seed 7 2> sim.txt
"$decode" cap.bin > decoded.csv 2> decode.txt
cat sim.txt decode.txt

# "type <code> <name...> <count>" from the simulator; one CSV row per message from the decoder.
awk '$1 == "type" { print $2, $NF }' sim.txt > sent.txt
awk -F, 'NR > 1 { n[$2]++ } END { for (t = 8; t <= 35; t++) print t, n[t] + 0 }' decoded.csv \
    > got.txt
[ "$(wc -l < sent.txt)" -eq 28 ] || fail "the simulator did not report all 28 types"
diff sent.txt got.txt || fail "counts per type differ (sent, then decoded)"
total=$(awk '{ s += $2 } END { print s }' sent.txt)
[ "$total" -gt 20000 ] || fail "only $total messages in 20 s"
grep -Eq "(^|[^0-9])$total messages" decode.txt || fail "decoder's total differs from $total"
grep -Eq '(^|[^0-9])0 bytes skipped' decode.txt || fail "the decoder skipped bytes"

# The same seed gives the same capture.
"$sim" --output again.bin --duration 20 --seed 7 2> /dev/null
cmp -s cap.bin again.bin || fail "the same seed gave a different capture"

# One byte in a hundred damaged: bytes are skipped, and most messages still come through.
"$sim" --output noisy.bin --duration 20 --seed 7 --noise 0.01 2> noisy-sim.txt
"$decode" noisy.bin > noisy.csv 2> noisy-decode.txt
cat noisy-decode.txt
skipped=$(grep -Eo '[0-9]+ bytes skipped' noisy-decode.txt | grep -Eo '^[0-9]+')
decoded=$(grep -Eo '[0-9]+ messages' noisy-decode.txt | head -n 1 | grep -Eo '^[0-9]+')
[ "$skipped" -gt 0 ] || fail "no byte skipped in a noisy capture"
[ $((decoded * 100)) -ge $((total * 90)) ] || fail "only $decoded of $total messages decoded"
echo "PASS: $total messages, counts per type equal, 0 bytes skipped; with noise $skipped skipped"
