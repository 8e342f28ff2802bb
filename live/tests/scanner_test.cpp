// SPDX-License-Identifier: GPL-3.0-or-later
// The scanner must find in a stream fed in pieces exactly what one pass of DecodeLiveMessage over
// the whole stream finds, wherever the pieces are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "live/encoder.h"
#include "live/fastdecode.h"
#include "live/messagetypes.h"
#include "live/protocol.h"
#include "live/scanner.h"

namespace {

using live::ByteSpan;
using live::ByteVector;
using live::LiveMessage;
using live::StreamScanner;

struct Found {
    std::uint64_t offset;
    std::int32_t type;
    std::int32_t length;
    std::vector<double> values;
    bool operator==(const Found&) const = default;
};

struct ScanResult {
    std::vector<Found> messages;
    std::uint64_t skipped = 0;
    bool operator==(const ScanResult&) const = default;
};

Found found(const LiveMessage& m, std::uint64_t offset) {
    return {offset, m.TypeCode, m.Length,
            std::vector<double>(m.Values.begin(), m.Values.begin() + m.ValueCount)};
}

// One pass over the whole buffer, moving on by Length.
ScanResult referenceScan(ByteSpan stream) {
    ScanResult result;
    for (std::int32_t pos = 0; pos < static_cast<std::int32_t>(stream.size());) {
        const LiveMessage m = live::DecodeLiveMessage(stream, pos);
        if (m.TypeCode < 0) {
            ++result.skipped;
        } else {
            result.messages.push_back(found(m, static_cast<std::uint64_t>(pos)));
        }
        pos += m.Length;
    }
    return result;
}

// Feeds the stream in pieces that end at the given cut positions.
ScanResult scanInPieces(ByteSpan stream, const std::vector<std::size_t>& cuts) {
    StreamScanner scanner;
    ScanResult result;
    auto collect = [&](const LiveMessage& m, std::uint64_t offset) {
        result.messages.push_back(found(m, offset));
    };
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        scanner.feed(stream.subspan(from, cut - from), collect);
        from = cut;
        EXPECT_LT(scanner.heldBytes(), static_cast<std::size_t>(live::kMaxMessageLength));
    }
    scanner.feed(stream.subspan(from), collect);
    scanner.finish(collect);
    EXPECT_EQ(scanner.heldBytes(), 0U);
    EXPECT_EQ(scanner.messageCount(), result.messages.size());
    result.skipped = scanner.skippedBytes();
    return result;
}

// Every type, noise bytes between messages (random, so some are type codes that start a hunt),
// a stream joined in the middle and ending in the middle of a block.
ByteVector mixedStream(std::uint32_t seed, int messages) {
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    ByteVector out;
    live::EncodeGpsSpeed(out, 31.5, 0.4);
    out.erase(out.begin(), out.begin() + 3);  // joined mid-message
    for (int i = 0; i < messages; ++i) {
        switch (pick(0, 9)) {
            case 0:
                live::EncodeAccelerations(out, pick(-400, 400) / 100.0, pick(-400, 400) / 100.0);
                break;
            case 1:
                live::EncodeCount(out, static_cast<std::uint32_t>(pick(0, 0xFFFFFF)));
                break;
            case 2:
                live::EncodeGpsPosition(out, -1.2345678 + i * 1e-6, 52.0 + i * 1e-6, 2.5);
                break;
            case 3:
                live::EncodeFlag(out, pick(12, 13), pick(0, 1) == 1);
                break;
            case 4:
                live::EncodeFrequency(out, pick(14, 18), pick(0, 20000));
                break;
            case 5: {
                ByteVector payload(static_cast<std::size_t>(pick(0, 255)));
                for (auto& b : payload) b = static_cast<std::uint8_t>(pick(0, 255));
                live::EncodeBlock(out, payload);
                break;
            }
            default:
                live::EncodeAnalogue(out, pick(20, 35), pick(0, 65535) / 1000.0);
                break;
        }
        if (pick(0, 3) == 0) {
            for (int k = pick(1, 5); k > 0; --k)
                out.push_back(static_cast<std::uint8_t>(pick(0, 255)));
        }
    }
    // The end cuts a block whose count reaches past it; complete messages lie behind its type
    // byte, and the scan at the end of the stream must still find them.
    out.insert(out.end(), {19, 200, 0, 5});
    live::EncodeAnalogue(out, 25, 12.5);
    live::EncodeFlag(out, 13, true);
    return out;
}

TEST(StreamScanner, SameResultForEveryCut) {
    const ByteVector stream = mixedStream(1, 120);
    const ScanResult reference = referenceScan(stream);
    ASSERT_GT(reference.messages.size(), 100U);
    ASSERT_GT(reference.skipped, 50U);
    ASSERT_EQ(reference.messages.back().type, 13);  // found behind the cut block
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        ASSERT_EQ(scanInPieces(stream, {cut}), reference) << "cut at " << cut;
    }
}

TEST(StreamScanner, SameResultForRandomPieces) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        const ByteVector stream = mixedStream(seed, 300);
        const ScanResult reference = referenceScan(stream);
        std::mt19937 random(seed * 7919);
        for (int round = 0; round < 20; ++round) {
            // Mostly small pieces, now and then a large one.
            const int maxPiece = round % 4 == 0 ? 2000 : (round % 2 == 0 ? 300 : 8);
            std::vector<std::size_t> cuts;
            for (std::size_t at = 0;;) {
                at += std::uniform_int_distribution<std::size_t>(
                    0, static_cast<std::size_t>(maxPiece))(random);
                if (at >= stream.size()) break;
                cuts.push_back(at);
            }
            ASSERT_EQ(scanInPieces(stream, cuts), reference)
                << "seed " << seed << " round " << round;
        }
    }
}

TEST(StreamScanner, ByteByByteAndAllInOne) {
    const ByteVector stream = mixedStream(99, 500);
    const ScanResult reference = referenceScan(stream);
    std::vector<std::size_t> everyByte(stream.size());
    for (std::size_t i = 0; i < stream.size(); ++i) everyByte[i] = i;
    EXPECT_EQ(scanInPieces(stream, everyByte), reference);
    EXPECT_EQ(scanInPieces(stream, {}), reference);
}

// Views point at the message's bytes (in the piece, or joined when it straddles two pieces, or
// held until finish) and decode to what feed() reports, in any pieces.
TEST(StreamScanner, ViewsAreTheMessagesInPlace) {
    const ByteVector stream = mixedStream(3, 300);
    const ScanResult reference = referenceScan(stream);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{300}, stream.size()}) {
        StreamScanner scanner;
        ScanResult got;
        auto collect = [&](const live::fast::MessageView& view, std::uint64_t offset) {
            ASSERT_LE(offset + view.length(), stream.size());
            EXPECT_TRUE(std::equal(view.bytes(), view.bytes() + view.length(), &stream[offset]))
                << "offset " << offset;
            got.messages.push_back(found(view.decode(), offset));
        };
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            scanner.feedViews(ByteSpan(stream).subspan(at, std::min(piece, stream.size() - at)),
                              collect);
        }
        scanner.finishViews(collect);
        got.skipped = scanner.skippedBytes();
        EXPECT_EQ(got, reference) << "pieces of " << piece;
    }
}

TEST(StreamScanner, HeldBlockIsCompletedByTheNextPiece) {
    ByteVector stream;
    live::EncodeBlock(stream, ByteVector(255, 19));  // 258 bytes, the longest message
    live::EncodeAnalogue(stream, 20, 33.024);
    StreamScanner scanner;
    std::vector<Found> got;
    auto collect = [&](const LiveMessage& m, std::uint64_t offset) {
        got.push_back(found(m, offset));
    };
    scanner.feed(ByteSpan(stream).first(257), collect);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(scanner.heldBytes(), 257U);
    scanner.feed(ByteSpan(stream).subspan(257), collect);
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(got[0], (Found{0, 19, 258, {1.0}}));
    EXPECT_EQ(got[1], (Found{258, 20, 4, {33.024}}));
    EXPECT_EQ(scanner.heldBytes(), 0U);
    EXPECT_EQ(scanner.skippedBytes(), 0U);
}

TEST(StreamScanner, FinishRescansBehindACutCandidate) {
    // A type-19 byte whose count reaches past the end hides a complete message behind it: at the
    // end of the stream the type byte and its count are skipped and the message is found.
    const ByteVector stream{200, 19, 40, 20, 129, 0, 149, 13};
    StreamScanner scanner;
    std::vector<Found> got;
    auto collect = [&](const LiveMessage& m, std::uint64_t offset) {
        got.push_back(found(m, offset));
    };
    scanner.feed(stream, collect);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(scanner.heldBytes(), 7U);
    EXPECT_EQ(scanner.skippedBytes(), 1U);
    scanner.finish(collect);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0], (Found{3, 20, 4, {33.024}}));
    EXPECT_EQ(scanner.skippedBytes(), 4U);  // 200, 19, 40 and the cut 13
    EXPECT_EQ(scanner.heldBytes(), 0U);

    // Offsets go on counting across reset only from zero again.
    scanner.reset();
    EXPECT_EQ(scanner.skippedBytes(), 0U);
    EXPECT_EQ(scanner.messageCount(), 0U);
    scanner.feed(ByteSpan(stream).subspan(3, 4), collect);
    EXPECT_EQ(got.back(), (Found{0, 20, 4, {33.024}}));
}

// The fast path's start table says for every byte what the dispatcher says; fixed lengths fit
// the 16 bytes that its checksum reads.
TEST(StreamScanner, StartTableAgreesWithTheDispatcher) {
    // Built at compile time from any constexpr table of types; a type whose length differs from
    // the others of its decoder is left out.
    constexpr std::array<live::MessageTypeInfo, 3> kSome = {
        {{20, 4, 1, "channel 8"}, {21, 5, 1, "a wrong length"}, {19, 0, 1, "block"}}};
    constexpr live::fast::StartTable kBuilt = live::fast::MakeStartTable(kSome);
    static_assert(kBuilt[20].length == 4 && kBuilt[20].decoder == live::fast::Decoder::Analogue);
    static_assert(kBuilt[21].decoder == live::fast::Decoder::None);
    static_assert(kBuilt[19].decoder == live::fast::Decoder::Block);

    const live::fast::StartTable& starts = live::fast::Starts();
    for (int code = 0; code < 256; ++code) {
        const live::fast::StartByte& entry = starts[static_cast<std::size_t>(code)];
        const bool starts_message = entry.decoder != live::fast::Decoder::None;
        EXPECT_EQ(starts_message, live::FindMessageType(code) != nullptr) << code;
        EXPECT_EQ(entry.length, live::MessageLength(code)) << code;
        EXPECT_EQ(entry.valueCount, live::MessageValueCount(code)) << code;
        EXPECT_LE(entry.length, live::fast::kReadWidth) << code;
        EXPECT_EQ(entry.decoder == live::fast::Decoder::Block, code == live::kBlockType) << code;
    }
}

// The 16-byte sum and noise search, vector and portable, against byte by byte, for every count
// and every place of a start byte in the window.
TEST(StreamScanner, SixteenByteHelpersAgreeWithByteByByte) {
    namespace fast = live::fast;
    std::mt19937 random(5);
    std::array<std::uint8_t, fast::kReadWidth> window{};
    for (int round = 0; round < 200; ++round) {
        for (auto& b : window) b = static_cast<std::uint8_t>(random());
        for (std::size_t count = 0; count <= fast::kReadWidth; ++count) {
            const std::uint32_t sum = fast::SumBytes(window.data(), count);
            EXPECT_EQ(fast::SumBytes16(window.data(), count), sum) << count;
            EXPECT_EQ(fast::SumBytes16Words(window.data(), count), sum) << count;
        }
    }
    for (std::size_t at = 0; at <= fast::kReadWidth; ++at) {
        // Noise around the range of type codes, then one start at `at` (none when at is 16).
        for (std::size_t k = 0; k < window.size(); ++k) {
            window[k] = static_cast<std::uint8_t>(k % 2 == 0 ? live::kFirstTypeCode - 1
                                                             : live::kLastTypeCode + 1);
        }
        if (at < window.size()) window[at] = static_cast<std::uint8_t>(live::kLastTypeCode);
        EXPECT_EQ(fast::NextStartWithin16(window.data()), at);
        EXPECT_EQ(fast::NextStartWithin16Bytes(window.data()), at);
    }
}

// Field values at the edges of their ranges, bit for bit (a negative zero, single-precision
// rounding above 2^24, the most negative position, a zero period), each message after noise
// runs of every length up to 40 so that it lands at every place of the 16-byte noise search.
TEST(StreamScanner, EdgeValuesBitForBitAfterNoiseRuns) {
    auto withChecksum = [](ByteVector bytes) {
        bytes.push_back(
            static_cast<std::uint8_t>(live::fast::SumBytes(bytes.data(), bytes.size())));
        return bytes;
    };
    const std::vector<ByteVector> messages = {
        withChecksum({8, 0x00, 0x00, 0x7F, 0xFF}),  // -0.0 g and -127.996 g
        withChecksum({9, 0xFF, 0xFF, 0xFF}),
        withChecksum({10, 0x80, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        withChecksum({11, 0x01, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),  // rounds to float
        withChecksum({12, 2}),                                               // only 1 is on
        withChecksum({14, 0, 0, 0}),                                         // no signal: 0 Hz
        withChecksum({18, 0, 0, 1}),
        withChecksum({35, 0xFF, 0xFF}),
        withChecksum({19, 0}),  // empty block
    };
    // Bytes just outside and inside the range of type codes, and ones with the top bit set.
    const ByteVector noise = {7, 36, 0, 255, 0x88, 0xA3, 200, 6, 37, 128};
    ByteVector stream;
    for (std::size_t run = 0; run <= 40; ++run) {
        for (std::size_t k = 0; k < run; ++k) stream.push_back(noise[(run + k) % noise.size()]);
        const ByteVector& m = messages[run % messages.size()];
        stream.insert(stream.end(), m.begin(), m.end());
    }
    const ScanResult reference = referenceScan(stream);
    ASSERT_EQ(reference.messages.size(), 41U);

    for (const std::size_t piece : {std::size_t{1}, std::size_t{17}, stream.size()}) {
        StreamScanner scanner;
        std::vector<std::uint64_t> offsets;
        std::size_t next = 0;
        auto compare = [&](const LiveMessage& m, std::uint64_t offset) {
            const LiveMessage expected =
                live::DecodeLiveMessage(stream, static_cast<std::int32_t>(offset));
            EXPECT_EQ(m.TypeCode, expected.TypeCode) << offset;
            EXPECT_EQ(m.Length, expected.Length) << offset;
            EXPECT_EQ(m.ValueCount, expected.ValueCount) << offset;
            EXPECT_EQ(std::memcmp(m.Values.data(), expected.Values.data(), sizeof m.Values), 0)
                << "values differ at " << offset;
            ASSERT_LT(next, reference.messages.size());
            EXPECT_EQ(offset, reference.messages[next++].offset);
        };
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            scanner.feed(ByteSpan(stream).subspan(at, std::min(piece, stream.size() - at)),
                         compare);
        }
        scanner.finish(compare);
        EXPECT_EQ(next, reference.messages.size()) << "pieces of " << piece;
        EXPECT_EQ(scanner.skippedBytes(), reference.skipped) << "pieces of " << piece;
    }
}

}  // namespace
