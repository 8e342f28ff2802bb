// SPDX-License-Identifier: GPL-3.0-or-later
// The stream scanner's fast path against DecodeLiveMessage, on any bytes and any cuts. Input:
//   byte 0: bits 0-3 how many piece sizes follow (used in turn; none: the whole stream at once),
//           bit 4 sizes count in units of 8 bytes (pieces up to 2040 bytes),
//           bit 5 checksums repaired: along one pass, every message start whose checksum byte
//           has its low bit clear gets the right checksum, so that most candidates are messages;
//   then the piece sizes, then the stream.
// Checks, aborting on the first difference (values compared bit for bit, unused ones too):
// - at every position, the fast decoding (start table, length, 16-byte, byte-wise and fixed-length
//   checksums, in-place decoder, message view) gives what DecodeLiveMessage gives, and the 16-byte
//   sums and noise searches (vector and portable) agree with byte-by-byte ones;
// - the scanner fed in those pieces reports the messages, offsets and skipped count of one pass
//   of DecodeLiveMessage, holds after every piece exactly the bytes from the first position that
//   the bytes so far cannot decide, and has reported everything before it;
// - after finish(), the same stream fed again in other pieces gives the same, offsets moved on;
// - feedViews/finishViews in the same pieces give views of the same messages: their bytes are the
//   stream's bytes at the offset, and decoded they are the messages above.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "live/fastdecode.h"
#include "live/protocol.h"
#include "live/scanner.h"

namespace {

namespace fast = live::fast;

struct Step {
    std::uint64_t offset;
    live::LiveMessage message;  // TypeCode -1: one byte skipped
};

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "live_scanner_diff_fuzz: %s\n", what);
        std::abort();
    }
}

bool sameMessage(const live::LiveMessage& a, const live::LiveMessage& b) {
    return a.Length == b.Length && a.TypeCode == b.TypeCode && a.ValueCount == b.ValueCount &&
           std::memcmp(a.Values.data(), b.Values.data(), sizeof(double) * a.Values.size()) == 0;
}

// Total length of the candidate at pos, 0 when the byte starts no message or Block's count byte
// is missing.
std::size_t candidateLength(const std::vector<std::uint8_t>& stream, std::size_t pos) {
    const fast::StartByte& entry = fast::Starts()[stream[pos]];
    if (entry.decoder == fast::Decoder::None) return 0;
    if (entry.decoder == fast::Decoder::Block && pos + 1 >= stream.size()) return 0;
    return fast::LengthAt(&stream[pos], entry);
}

// The checksum with the length that the scanner's branch of each fixed-length decoder knows at
// compile time (Block: the byte-wise one).
template <fast::Decoder D>
bool fixedOf(const std::uint8_t* p) {
    return fast::ChecksumMatchesFixed<fast::kStarts.lengthOf[static_cast<std::size_t>(D)]>(p);
}

bool fixedChecksumMatches(const std::uint8_t* p, fast::Decoder decoder) {
    using fast::Decoder;
    switch (decoder) {
        case Decoder::Accelerations:
            return fixedOf<Decoder::Accelerations>(p);
        case Decoder::Count:
            return fixedOf<Decoder::Count>(p);
        case Decoder::GpsPosition:
            return fixedOf<Decoder::GpsPosition>(p);
        case Decoder::GpsSpeed:
            return fixedOf<Decoder::GpsSpeed>(p);
        case Decoder::Flag:
            return fixedOf<Decoder::Flag>(p);
        case Decoder::Frequency:
            return fixedOf<Decoder::Frequency>(p);
        case Decoder::Analogue:
            return fixedOf<Decoder::Analogue>(p);
        case Decoder::Block:
            return fast::ChecksumMatches(p, fast::LengthAt(p, fast::Starts()[p[0]]));
        case Decoder::None:
            break;
    }
    return false;
}

void repairChecksums(std::vector<std::uint8_t>& stream) {
    for (std::size_t pos = 0; pos < stream.size();) {
        const std::size_t length = candidateLength(stream, pos);
        if (length == 0 || pos + length > stream.size() || (stream[pos + length - 1] & 1U) != 0) {
            ++pos;
            continue;
        }
        stream[pos + length - 1] =
            static_cast<std::uint8_t>(fast::SumBytes(&stream[pos], length - 1));
        pos += length;
    }
}

// The fast decoding at every position. `padded` is the stream followed by 16 readable bytes, so
// that the 16-byte checksum can be tried wherever the message lies in the stream.
void checkEveryPosition(const std::vector<std::uint8_t>& stream) {
    std::vector<std::uint8_t> padded(stream);
    padded.resize(stream.size() + fast::kReadWidth, 0xA5);
    const live::ByteSpan span(stream);
    for (std::size_t pos = 0; pos < stream.size(); ++pos) {
        // The 16-byte helpers of both kinds (vector and portable) against byte by byte.
        const std::uint8_t* window = &padded[pos];
        for (std::size_t count = 0; count <= fast::kReadWidth; count += 1 + pos % 5) {
            const std::uint32_t sum = fast::SumBytes(window, count);
            check(fast::SumBytes16(window, count) == sum, "16-byte sum differs");
            check(fast::SumBytes16Words(window, count) == sum, "16-byte word sum differs");
        }
        const std::size_t vectorGap = fast::NextStartWithin16(window);
        const std::size_t byteGap = fast::NextStartWithin16Bytes(window);
        check(byteGap == fast::kReadWidth ||
                  fast::Starts()[window[byteGap]].decoder != fast::Decoder::None,
              "noise search stops at a byte that starts no message");
        for (std::size_t k = 0; k < std::max(vectorGap, byteGap); ++k) {
            check(fast::Starts()[window[k]].decoder == fast::Decoder::None,
                  "noise search passes a byte that starts a message");
        }

        const live::LiveMessage reference =
            live::DecodeLiveMessage(span, static_cast<std::int32_t>(pos));
        live::LiveMessage fastMessage;
        const std::size_t length = candidateLength(stream, pos);
        if (length != 0 && pos + length <= stream.size()) {
            const std::uint8_t* p = &padded[pos];
            const bool valid = fast::ChecksumMatches(p, length);
            if (length <= fast::kReadWidth) {
                check(fast::ChecksumMatches16(p, length) == valid, "16-byte checksum differs");
            }
            check(fixedChecksumMatches(p, fast::Starts()[stream[pos]].decoder) == valid,
                  "fixed-length checksum differs");
            if (valid) {
                const fast::StartByte& entry = fast::Starts()[stream[pos]];
                const std::size_t decoded =
                    fast::DecodeChecked(p, fast::Starts(), entry, fastMessage);
                check(decoded == length, "decoded length differs");
                const fast::MessageView view(p, length, entry.decoder, entry.valueCount);
                check(sameMessage(view.decode(), fastMessage), "view decodes otherwise");
            }
        }
        check(sameMessage(reference, fastMessage), "fast decoding differs at a position");
    }
}

std::vector<Step> onePass(const std::vector<std::uint8_t>& stream) {
    std::vector<Step> steps;
    const live::ByteSpan span(stream);
    for (std::size_t pos = 0; pos < stream.size();) {
        const live::LiveMessage m = live::DecodeLiveMessage(span, static_cast<std::int32_t>(pos));
        steps.push_back({pos, m});
        pos += static_cast<std::size_t>(m.Length);
    }
    return steps;
}

// After the first `fed` bytes: the index of the first step the scanner cannot decide yet (its
// candidate runs past `fed`, or Block's count byte has not arrived), or of the first step not
// begun. `from` is that index for fewer bytes: it only grows as bytes arrive.
std::size_t firstUndecided(const std::vector<std::uint8_t>& stream, const std::vector<Step>& steps,
                           std::size_t fed, std::size_t from) {
    std::size_t k = from;
    for (; k < steps.size() && steps[k].offset < fed; ++k) {
        const std::size_t pos = steps[k].offset;
        const fast::StartByte& entry = fast::Starts()[stream[pos]];
        if (entry.decoder == fast::Decoder::None) continue;
        if (entry.decoder == fast::Decoder::Block && pos + 1 >= fed) break;
        if (pos + fast::LengthAt(&stream[pos], entry) > fed) break;
    }
    return k;
}

struct Tally {
    std::size_t messages = 0;
    std::uint64_t skipped = 0;
};

// tallies[k]: the messages and skipped bytes of the first k steps.
std::vector<Tally> runningTallies(const std::vector<Step>& steps) {
    std::vector<Tally> tallies(steps.size() + 1);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        tallies[k + 1] = tallies[k];
        if (steps[k].message.TypeCode < 0) {
            ++tallies[k + 1].skipped;
        } else {
            ++tallies[k + 1].messages;
        }
    }
    return tallies;
}

// Feeds the stream in the given pieces (starting with sizes[first]) into a scanner that has
// already taken `before` bytes and reported `earlier` messages, and checks it against the steps.
void scanAndCheck(live::StreamScanner& scanner, const std::vector<std::uint8_t>& stream,
                  const std::vector<Step>& steps, const std::vector<std::size_t>& sizes,
                  std::size_t first, std::uint64_t before, Tally earlier) {
    std::vector<const Step*> expected;
    for (const Step& s : steps) {
        if (s.message.TypeCode >= 0) expected.push_back(&s);
    }
    std::size_t next = 0;
    auto onMessage = [&](const live::LiveMessage& m, std::uint64_t offset) {
        check(next < expected.size(), "scanner found an extra message");
        check(offset == before + expected[next]->offset, "scanner offset differs");
        check(sameMessage(m, expected[next]->message), "scanner message differs");
        ++next;
    };
    const std::vector<Tally> tallies = runningTallies(steps);
    const live::ByteSpan span(stream);
    std::size_t fed = 0;
    std::size_t undecided = 0;
    for (std::size_t k = first; fed < stream.size(); ++k) {
        const std::size_t piece = sizes.empty() ? stream.size() : sizes[k % sizes.size()];
        const std::size_t take = std::min(piece, stream.size() - fed);
        scanner.feed(span.subspan(fed, take), onMessage);
        fed += take;
        undecided = firstUndecided(stream, steps, fed, undecided);
        const std::size_t heldFrom = undecided < steps.size() ? steps[undecided].offset : fed;
        check(scanner.heldBytes() == fed - heldFrom, "scanner holds other bytes");
        check(scanner.heldBytes() < static_cast<std::size_t>(live::kMaxMessageLength),
              "scanner holds too much");
        const Tally done = tallies[undecided];
        check(next == done.messages, "scanner reported other messages so far");
        check(scanner.messageCount() == earlier.messages + done.messages, "message count differs");
        check(scanner.skippedBytes() == earlier.skipped + done.skipped, "skipped count differs");
        if (k > stream.size() + sizes.size()) break;  // all sizes 0: no progress
    }
    if (fed < stream.size()) scanner.feed(span.subspan(fed), onMessage);
    scanner.finish(onMessage);
    const Tally all = tallies.back();
    check(next == expected.size(), "scanner missed messages");
    check(scanner.messageCount() == earlier.messages + all.messages, "final message count differs");
    check(scanner.skippedBytes() == earlier.skipped + all.skipped, "final skipped count differs");
    check(scanner.heldBytes() == 0, "scanner holds bytes after finish");
}

// The same pieces through feedViews/finishViews of a fresh scanner.
void scanViewsAndCheck(const std::vector<std::uint8_t>& stream, const std::vector<Step>& steps,
                       const std::vector<std::size_t>& sizes) {
    std::vector<const Step*> expected;
    for (const Step& s : steps) {
        if (s.message.TypeCode >= 0) expected.push_back(&s);
    }
    live::StreamScanner scanner;
    std::size_t next = 0;
    auto onView = [&](const fast::MessageView& view, std::uint64_t offset) {
        check(next < expected.size(), "views: an extra message");
        const Step& want = *expected[next];
        check(offset == want.offset, "views: offset differs");
        check(view.length() == static_cast<std::size_t>(want.message.Length) &&
                  view.typeCode() == want.message.TypeCode &&
                  view.valueCount() == want.message.ValueCount,
              "views: type or length differs");
        check(std::memcmp(view.bytes(), &stream[offset], view.length()) == 0,
              "views: bytes differ from the stream's");
        check(sameMessage(view.decode(), want.message), "views: decoded message differs");
        ++next;
    };
    const live::ByteSpan span(stream);
    std::size_t fed = 0;
    for (std::size_t k = 0; fed < stream.size() && k <= stream.size() + sizes.size(); ++k) {
        const std::size_t piece = sizes.empty() ? stream.size() : sizes[k % sizes.size()];
        const std::size_t take = std::min(piece, stream.size() - fed);
        scanner.feedViews(span.subspan(fed, take), onView);
        fed += take;
    }
    if (fed < stream.size()) scanner.feedViews(span.subspan(fed), onView);
    scanner.finishViews(onView);
    check(next == expected.size(), "views: messages missed");
    check(scanner.skippedBytes() == runningTallies(steps).back().skipped,
          "views: skipped count differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    const std::size_t sizeCount = std::min<std::size_t>(control & 0x0FU, size - 1);
    const std::size_t unit = (control & 0x10U) != 0 ? 8 : 1;
    std::vector<std::size_t> sizes;
    for (std::size_t k = 0; k < sizeCount; ++k) sizes.push_back(data[1 + k] * unit);
    std::vector<std::uint8_t> stream(data + 1 + sizeCount, data + size);
    if ((control & 0x20U) != 0) repairChecksums(stream);

    checkEveryPosition(stream);
    const std::vector<Step> steps = onePass(stream);
    live::StreamScanner scanner;
    scanAndCheck(scanner, stream, steps, sizes, 0, 0, Tally{});
    // Fed again after finish(): the offsets continue, the pieces are cut elsewhere.
    scanAndCheck(scanner, stream, steps, sizes, 1, stream.size(), runningTallies(steps).back());
    scanViewsAndCheck(stream, steps, sizes);
    return 0;
}
