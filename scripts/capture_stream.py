#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints facts about a capture (.k2cap) or raw file and compares its stream with a reference.

capture_stream.py CAPTURE [SENT]
  CAPTURE  a capture or raw byte file (what the monitor's --record writes)
  SENT     the bytes the simulator sent (ketra2-sim --save): the capture's stream must be one
           contiguous piece of it (the recorder starts late and may stop early, nothing between)

Output: key=value lines (records, stream_bytes, torn_tail_bytes, found_at, identical).
Exit status 0 when the stream is found in SENT (or no SENT given), 1 when not.
"""
import struct
import sys
import zlib

MAGIC = b"\x89K2C\r\n\x1a\n"
last_read_micros = 0  # read time of the last whole record of the last capture read
wall_start_micros = 0  # the header's wall-clock start


def read_stream(path):
    data = open(path, "rb").read()
    if not data.startswith(MAGIC):
        return data, 0, 0, "raw"
    (header_len,) = struct.unpack_from("<H", data, 10)
    global wall_start_micros
    (wall_start_micros,) = struct.unpack_from("<q", data, 12)
    if zlib.crc32(data[: header_len - 4]) != struct.unpack_from("<I", data, header_len - 4)[0]:
        raise SystemExit(f"{path}: damaged header")
    pos, parts, records = header_len, [], 0
    global last_read_micros
    while pos + 12 <= len(data):
        micros, count = struct.unpack_from("<QI", data, pos)
        end = pos + 12 + count + 4
        if count == 0 or end > len(data):
            break
        if zlib.crc32(data[pos : end - 4]) != struct.unpack_from("<I", data, end - 4)[0]:
            raise SystemExit(f"{path}: damaged record at byte {pos}")
        parts.append(data[pos + 12 : end - 4])
        last_read_micros = micros
        records += 1
        pos = end
    return b"".join(parts), records, len(data) - pos, "capture"


def main():
    stream, records, torn, kind = read_stream(sys.argv[1])
    print(f"format={kind}")
    print(f"records={records}")
    print(f"stream_bytes={len(stream)}")
    print(f"torn_tail_bytes={torn}")
    print(f"last_read_seconds={last_read_micros / 1e6:.3f}")
    print(f"last_read_epoch={(wall_start_micros + last_read_micros) / 1e6:.3f}")
    if len(sys.argv) < 3:
        return 0
    sent = open(sys.argv[2], "rb").read()
    print(f"sent_bytes={len(sent)}")
    # The recording starts at some offset of what was sent: find its first 4 KiB, then compare.
    probe = stream[:4096]
    at = sent.find(probe)
    print(f"found_at={at}")
    identical = at >= 0 and sent[at : at + len(stream)] == stream
    print(f"identical={'yes' if identical else 'no'}")
    print(f"sent_after_recording={len(sent) - at - len(stream) if at >= 0 else -1}")
    return 0 if identical else 1


if __name__ == "__main__":
    sys.exit(main())
