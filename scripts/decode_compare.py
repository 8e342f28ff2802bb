#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Compares the messages decoded from a recording with those in what was sent.

decode_compare.py DECODE RECORDED SENT [CLEAN]
  DECODE    the ketra2-decode program
  RECORDED  the monitor's capture; its stream must be a contiguous piece of SENT
  SENT      the bytes the simulator sent (ketra2-sim --save), noise included
  CLEAN     the same run without noise (ketra2-sim --output, same seed): then the noise figures

Prints key=value lines. Messages are compared as (offset in SENT, type, values).
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from capture_stream import read_stream  # noqa: E402


def decode(program, data):
    with tempfile.NamedTemporaryFile(suffix=".raw") as f:
        f.write(data)
        f.flush()
        out = subprocess.run([program, f.name], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines()[1:]:
        fields = line.split(",")
        rows.append((int(fields[0]), int(fields[1]), int(fields[2]), tuple(fields[3:])))
    return rows


def align(noisy, clean):
    """The clean bytes under each noisy byte: `noisy` is `clean` with some bytes changed (noise)
    and some stretches left out (bytes the line did not take while nobody read)."""
    out = bytearray()
    i = j = 0
    n = len(noisy)
    while i < n and j < len(clean):
        if noisy[i] == clean[j] or noisy[i + 1 : i + 17] == clean[j + 1 : j + 17]:
            # Equal, or one changed byte with the stream going on as before.
            out.append(clean[j])
            i += 1
            j += 1
            continue
        # A stretch left out: find the next 24 noisy bytes further on in the clean stream.
        for k in range(i, min(i + 4096, n - 24)):
            found = clean.find(noisy[k : k + 24], j)
            if found >= 0:
                j = found - (k - i)
                break
        else:
            raise SystemExit(f"cannot align the noisy stream with the clean one at byte {i}")
        if j < 0 or noisy[i] != clean[j]:
            # The byte at the join is itself changed: take it as noise.
            j = max(j, 0)
            out.append(clean[j])
            i += 1
            j += 1
    if len(out) != n:
        raise SystemExit("the clean stream ends before the noisy one")
    return bytes(out)


def main():
    program, recorded_path, sent_path = sys.argv[1:4]
    recorded = read_stream(recorded_path)[0]
    sent = open(sent_path, "rb").read()
    at = sent.find(recorded[:4096])
    if at < 0 or sent[at : at + len(recorded)] != recorded:
        print("identical=no")
        return 1
    end = at + len(recorded)
    print("identical=yes")
    got = {(at + o, t, v) for o, t, _, v in decode(program, recorded)}
    # What was sent in the recorded span, decoded in the context of the whole stream.
    sent_rows = decode(program, sent)
    expected = {(o, t, v) for o, t, n, v in sent_rows if o >= at and o + n <= end}
    print(f"messages_recorded={len(got)}")
    print(f"messages_sent_in_span={len(expected)}")
    print(f"missing={len(expected - got)}")
    print(f"extra={len(got - expected)}")
    if len(sys.argv) < 5:
        return 0 if got == expected else 1
    clean = align(sent, read_stream(sys.argv[4])[0])[at:end]
    noisy = recorded
    damaged = [a != b for a, b in zip(clean, noisy)]
    clean_rows = decode(program, clean)
    clean_set = {(o, t, v) for o, t, _, v in clean_rows}
    noisy_set = {(o - at, t, v) for o, t, v in got}
    undamaged = {(o, t, v) for o, t, n, v in clean_rows if not any(damaged[o : o + n])}
    print(f"bytes_damaged={sum(damaged)} of {len(clean)}")
    print(f"clean_messages={len(clean_set)}")
    print(f"damaged_messages={len(clean_set) - len(undamaged)}")
    print(f"undamaged_lost={len(undamaged - noisy_set)}")
    print(f"false_accepted={len(noisy_set - clean_set)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
