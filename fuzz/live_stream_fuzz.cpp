// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a live data stream. The first input byte says how many of the following bytes
// are piece sizes (up to 15, used in turn); the rest is the stream. Checks, aborting on a mismatch:
// - DecodeLiveMessage at every position returns either a well-formed failure or a message that
//   lies inside the buffer and has its type's length and value count;
// - the scanner fed in those pieces finds exactly what one pass over the whole buffer finds,
//   at the same offsets, and counts the same skipped bytes;
// - every message found encodes back (from its decoded values) to a message with the same values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "live/encoder.h"
#include "live/protocol.h"
#include "live/scanner.h"

namespace {

struct Found {
    std::uint64_t offset;
    live::LiveMessage message;
};

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "live_stream_fuzz: %s\n", what);
        std::abort();
    }
}

bool sameMessage(const live::LiveMessage& a, const live::LiveMessage& b) {
    return a.Length == b.Length && a.TypeCode == b.TypeCode && a.ValueCount == b.ValueCount &&
           std::memcmp(a.Values.data(), b.Values.data(), sizeof(double) * a.Values.size()) == 0;
}

void checkDispatcher(live::ByteSpan stream) {
    for (std::size_t pos = 0; pos < stream.size(); ++pos) {
        const live::LiveMessage m = live::DecodeLiveMessage(stream, static_cast<std::int32_t>(pos));
        if (m.TypeCode < 0) {
            check(m.TypeCode == -1 && m.Length == 1 && m.ValueCount == 1 && m.Values[0] == 0.0,
                  "malformed failure result");
            continue;
        }
        const int fixed = live::MessageLength(m.TypeCode);
        check(m.TypeCode >= 8 && m.TypeCode <= 35, "type code out of range");
        check(fixed == 0 ? m.TypeCode == live::kBlockType : m.Length == fixed, "wrong length");
        check(m.Length >= 3 && m.Length <= live::kMaxMessageLength, "length out of range");
        check(pos + static_cast<std::size_t>(m.Length) <= stream.size(), "message past the end");
        check(m.ValueCount == live::MessageValueCount(m.TypeCode), "wrong value count");
        check(live::ValidateMessage(stream, static_cast<std::int32_t>(pos), m.Length),
              "accepted a message that does not validate");
    }
}

// Re-encodes the decoded values; the encoder must reproduce them exactly.
void checkEncoder(const live::LiveMessage& m) {
    const auto& v = m.Values;
    live::ByteVector out;
    switch (m.TypeCode) {
        case 8:
            live::EncodeAccelerations(out, v[0], v[1]);
            break;
        case 9:
            live::EncodeCount(out, static_cast<std::uint32_t>(v[0]));
            break;
        case 10:
            live::EncodeGpsPosition(out, v[0], v[1], v[2]);
            break;
        case 11:
            live::EncodeGpsSpeed(out, v[0], v[1]);
            break;
        case 12:
        case 13:
            live::EncodeFlag(out, m.TypeCode, v[0] == 1.0);
            break;
        case live::kBlockType:
            return;
        default:
            if (m.TypeCode <= 18) {
                live::EncodeFrequency(out, m.TypeCode, v[0]);
            } else {
                live::EncodeAnalogue(out, m.TypeCode, v[0]);
            }
            break;
    }
    const live::LiveMessage again = live::DecodeLiveMessage(out, 0);
    check(static_cast<std::size_t>(again.Length) == out.size(), "encoded message not recognised");
    check(sameMessage(again, m), "encoder does not reproduce the decoded values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t sizeCount = std::min<std::size_t>(data[0] % 16U, size - 1);
    const live::ByteSpan sizes(data + 1, sizeCount);
    const live::ByteSpan stream(data + 1 + sizeCount, size - 1 - sizeCount);

    checkDispatcher(stream);

    // One pass over the whole buffer.
    std::vector<Found> reference;
    std::uint64_t referenceSkipped = 0;
    std::uint64_t covered = 0;
    for (std::int32_t pos = 0; pos < static_cast<std::int32_t>(stream.size());) {
        const live::LiveMessage m = live::DecodeLiveMessage(stream, pos);
        if (m.TypeCode < 0) {
            ++referenceSkipped;
        } else {
            reference.push_back({static_cast<std::uint64_t>(pos), m});
            covered += static_cast<std::uint64_t>(m.Length);
            checkEncoder(m);
        }
        pos += m.Length;
    }
    check(covered + referenceSkipped == stream.size(), "bytes neither in a message nor skipped");

    // The scanner, fed in the pieces the input chose (a size of 0 feeds an empty piece).
    live::StreamScanner scanner;
    std::size_t next = 0;
    auto onMessage = [&](const live::LiveMessage& m, std::uint64_t offset) {
        check(next < reference.size(), "scanner found an extra message");
        check(reference[next].offset == offset, "scanner offset differs");
        check(sameMessage(reference[next].message, m), "scanner message differs");
        ++next;
    };
    std::size_t at = 0;
    for (std::size_t k = 0; at < stream.size(); ++k) {
        const std::size_t piece = sizes.empty() ? stream.size() : sizes[k % sizes.size()];
        const std::size_t take = std::min(piece, stream.size() - at);
        scanner.feed(stream.subspan(at, take), onMessage);
        at += take;
        check(scanner.heldBytes() < static_cast<std::size_t>(live::kMaxMessageLength),
              "scanner holds too much");
        if (k > stream.size() + sizes.size()) break;  // all sizes 0: no progress
    }
    if (at < stream.size()) scanner.feed(stream.subspan(at), onMessage);
    scanner.finish(onMessage);
    check(next == reference.size(), "scanner missed messages");
    check(scanner.messageCount() == reference.size(), "scanner message count differs");
    check(scanner.skippedBytes() == referenceSkipped, "scanner skipped count differs");
    check(scanner.heldBytes() == 0, "scanner holds bytes after finish");
    return 0;
}
