// SPDX-License-Identifier: GPL-3.0-or-later
// Known answers of the framing and the field decoders. Where a value is not obvious, the comment
// gives the arithmetic it comes from.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "live/protocol.h"

namespace {

using live::ByteSpan;
using live::DecodeLiveMessage;
using live::LiveMessage;
using Bytes = std::vector<std::uint8_t>;

// The type byte and payload, closed by their checksum.
Bytes withChecksum(Bytes body) {
    body.push_back(live::Checksum(body));
    return body;
}

void expectFailure(const LiveMessage& m) {
    EXPECT_EQ(m.Length, 1);
    EXPECT_EQ(m.TypeCode, -1);
    ASSERT_EQ(m.ValueCount, 1);
    EXPECT_EQ(m.Values[0], 0.0);
}

TEST(Framing, AnalogueMessageAndDamagedChecksum) {
    Bytes bytes{20, 129, 0, 149};  // 20 + 129 + 0 = 149
    const LiveMessage m = DecodeLiveMessage(bytes, 0);
    EXPECT_EQ(m.Length, 4);
    EXPECT_EQ(m.TypeCode, 20);
    ASSERT_EQ(m.ValueCount, 1);
    EXPECT_DOUBLE_EQ(m.Values[0], 33.024);  // 0x8100 = 33024 mV

    bytes[3] = 150;
    expectFailure(DecodeLiveMessage(bytes, 0));
}

TEST(Framing, TypeTable) {
    struct Case {
        int type;
        int length;  // 0: not a message start
        int values;
    };
    const Case cases[] = {{0, 0, 0},  {7, 0, 0},  {8, 6, 2},  {9, 5, 1},  {10, 14, 3}, {11, 10, 2},
                          {12, 3, 1}, {13, 3, 1}, {14, 5, 1}, {18, 5, 1}, {19, 0, 1},  {20, 4, 1},
                          {30, 4, 1}, {35, 4, 1}, {36, 0, 0}, {255, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(live::MessageLength(c.type), c.length);
        EXPECT_EQ(live::MessageValueCount(c.type), c.values);
        if (c.length == 0) continue;
        // A zero payload of the right length is a valid message of that type.
        Bytes body(static_cast<std::size_t>(c.length - 1), 0);
        body[0] = static_cast<std::uint8_t>(c.type);
        const Bytes bytes = withChecksum(body);
        const LiveMessage m = DecodeLiveMessage(bytes, 0);
        EXPECT_EQ(m.Length, c.length);
        EXPECT_EQ(m.TypeCode, c.type);
        EXPECT_EQ(m.ValueCount, c.values);
    }
}

TEST(Framing, CodesOutsideTheTableStartNoMessage) {
    for (const int type : {0, 7, 36, 255}) {
        SCOPED_TRACE(type);
        // Whatever follows, even a checksum that would hold for a 4-byte message.
        const Bytes bytes = withChecksum({static_cast<std::uint8_t>(type), 1, 2});
        expectFailure(DecodeLiveMessage(bytes, 0));
    }
}

TEST(Framing, MessageEndingAtOrPastTheLastByte) {
    const Bytes message = withChecksum({10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Bytes bytes{0, 0};  // the message starts at position 2 and its last byte is the last byte
    bytes.insert(bytes.end(), message.begin(), message.end());
    EXPECT_EQ(DecodeLiveMessage(bytes, 2).Length, 14);
    EXPECT_TRUE(live::ValidateMessage(bytes, 2, 14));

    bytes.pop_back();  // now its checksum would lie one past the end
    expectFailure(DecodeLiveMessage(bytes, 2));
    EXPECT_FALSE(live::ValidateMessage(bytes, 2, 14));
}

TEST(Framing, ValidateRejectsOutOfBufferArguments) {
    const Bytes bytes{20, 0, 0, 20};
    EXPECT_TRUE(live::ValidateMessage(bytes, 0, 4));
    EXPECT_FALSE(live::ValidateMessage(bytes, -1, 4));
    EXPECT_FALSE(live::ValidateMessage(bytes, 0, 0));
    EXPECT_FALSE(live::ValidateMessage(bytes, 2147483647, 3));  // no overflow of start + length
    EXPECT_FALSE(live::ValidateMessage(bytes, 1, 2147483647));
    expectFailure(DecodeLiveMessage(bytes, -1));
    expectFailure(DecodeLiveMessage(bytes, 4));
    expectFailure(DecodeLiveMessage(ByteSpan{}, 0));
}

TEST(Framing, VariableLengthBlock) {
    // Count 0: type, count and checksum 19 + 0 = 19.
    const Bytes empty{19, 0, 19};
    LiveMessage m = DecodeLiveMessage(empty, 0);
    EXPECT_EQ(m.Length, 3);
    EXPECT_EQ(m.TypeCode, 19);
    ASSERT_EQ(m.ValueCount, 1);
    EXPECT_EQ(m.Values[0], 1.0);

    Bytes full{19, 255};
    for (int i = 0; i < 255; ++i) full.push_back(static_cast<std::uint8_t>(i));
    full = withChecksum(full);
    m = DecodeLiveMessage(full, 0);
    EXPECT_EQ(m.Length, 258);
    EXPECT_EQ(m.Values[0], 1.0);

    // Count 40 when only 22 bytes remain: incomplete.
    Bytes cut(22, 0);
    cut[0] = 19;
    cut[1] = 40;
    expectFailure(DecodeLiveMessage(cut, 0));
    // Type 19 as the last byte: its count byte is missing.
    expectFailure(DecodeLiveMessage(Bytes{20, 0, 0, 20, 19}, 4));
}

TEST(Framing, ChecksumWraps) {
    // Bytes 0..12 sum to 10 + 0xFF + 0xEA = 0x1F3; the checksum is 0xF3.
    const Bytes bytes{10, 0xFF, 0xEA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF3};
    const LiveMessage m = DecodeLiveMessage(bytes, 0);
    EXPECT_EQ(m.TypeCode, 10);
    EXPECT_EQ(m.Length, 14);
}

TEST(Framing, StreamJoinedInTheMiddleResynchronises) {
    Bytes stream;
    for (int i = 0; i < 3; ++i) {
        const Bytes speed = withChecksum({11, 0, 0, 4, 0xD2, 0, 0, 0, 7});
        stream.insert(stream.end(), speed.begin(), speed.end());
        const Bytes analogue = withChecksum({static_cast<std::uint8_t>(21 + i), 0x13, 0x88});
        stream.insert(stream.end(), analogue.begin(), analogue.end());
    }
    // Join 4 bytes into the first speed message: its tail (4, 0xD2, 0, 0, 0, 7, checksum) must be
    // hunted through one byte at a time, then everything is consumed whole.
    const ByteSpan joined = ByteSpan(stream).subspan(3);
    std::vector<int> types;
    int skipped = 0;
    for (std::int32_t pos = 0; pos < static_cast<std::int32_t>(joined.size());) {
        const LiveMessage m = DecodeLiveMessage(joined, pos);
        if (m.TypeCode < 0) {
            ++skipped;
        } else {
            types.push_back(m.TypeCode);
        }
        pos += m.Length;
    }
    EXPECT_EQ(skipped, 7);
    EXPECT_EQ(types, (std::vector<int>{21, 11, 22, 11, 23}));
}

struct DecodeCase {
    const char* what;
    Bytes body;  // type byte and payload; the checksum is added
    std::vector<double> values;
};

class Decoders : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoders, KnownAnswers) {
    const DecodeCase& c = GetParam();
    const Bytes bytes = withChecksum(c.body);
    const LiveMessage m = DecodeLiveMessage(bytes, 0);
    ASSERT_EQ(m.TypeCode, c.body[0]);
    ASSERT_EQ(m.ValueCount, static_cast<int>(c.values.size()));
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        EXPECT_DOUBLE_EQ(m.Values[i], c.values[i]) << "value " << i;
    }
}

// 1 / (count * tick) with the single-precision tick 2.4999999936881068e-7 s.
double hz(double count) {
    return 1.0 / (count * 2.4999999936881068e-7);
}

INSTANTIATE_TEST_SUITE_P(
    Live, Decoders,
    ::testing::Values(
        DecodeCase{"analogue 5 V", {20, 0x13, 0x88}, {5.0}},
        DecodeCase{"analogue full scale", {35, 0xFF, 0xFF}, {65.535}},
        DecodeCase{"analogue zero", {27, 0x00, 0x00}, {0.0}},
        // Sign flag set: positive. 1 + 0x80/256 = 1.5; 0x40/256 = 0.25.
        DecodeCase{"accelerations", {8, 0x81, 0x80, 0x00, 0x40}, {1.5, -0.25}},
        DecodeCase{
            "acceleration limits", {8, 0xFF, 0xFF, 0x7F, 0xFF}, {127.99609375, -127.99609375}},
        DecodeCase{"count", {9, 0x12, 0x34, 0x56}, {1193046.0}},
        DecodeCase{"count max", {9, 0xFF, 0xFF, 0xFF}, {16777215.0}},
        // 0x1F116887 = 521234567; 0xFFFFFFFF = -1; 0x80000000 = -2^31. 16777217 mm reads as 2^24.
        DecodeCase{"gps position",
                   {10, 0x1F, 0x11, 0x68, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x01},
                   {52.1234567, -1e-7, 16777.216}},
        DecodeCase{"gps position min",
                   {10, 0x80, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x0B, 0xB8},
                   {-214.7483648, 214.7483647, 3.0}},
        DecodeCase{"gps speed", {11, 0x00, 0x00, 0x04, 0xD2, 0x00, 0x00, 0x00, 0x32}, {12.34, 0.5}},
        DecodeCase{"lap beacon on", {12, 1}, {1.0}}, DecodeCase{"lap beacon off", {12, 0}, {0.0}},
        DecodeCase{"time pulse byte 2", {13, 2}, {0.0}},
        DecodeCase{"time pulse byte 255", {13, 255}, {0.0}},
        DecodeCase{"frequency 1 kHz", {14, 0x00, 0x0F, 0xA0}, {hz(4000)}},
        DecodeCase{"frequency count 1", {17, 0x00, 0x00, 0x01}, {hz(1)}},
        DecodeCase{"frequency count 0", {18, 0x00, 0x00, 0x00}, {0.0}},
        DecodeCase{"frequency count max", {16, 0xFF, 0xFF, 0xFF}, {hz(16777215)}}),
    [](const ::testing::TestParamInfo<DecodeCase>& param) {
        std::string name = param.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Decoders, FrequencyUsesTheSinglePrecisionTick) {
    // With an exact 2.5e-7 s tick a count of 4000 would give 1000 Hz exactly.
    const Bytes bytes = withChecksum({14, 0x00, 0x0F, 0xA0});
    const double value = DecodeLiveMessage(bytes, 0).Values[0];
    EXPECT_NEAR(value, 1000.0000025, 1e-7);
    EXPECT_NE(value, 1000.0);
    EXPECT_NEAR(hz(1), 4000000.0101, 1e-4);
    EXPECT_NEAR(hz(16777215), 0.2384186, 1e-7);
    EXPECT_EQ(live::FrequencyTickSeconds(), static_cast<double>(2.5e-7F));
}

TEST(Decoders, ZeroAccelerationsAreZeroWhicheverTheFlag) {
    const Bytes bytes = withChecksum({8, 0x80, 0x00, 0x00, 0x00});
    const LiveMessage m = DecodeLiveMessage(bytes, 0);
    EXPECT_EQ(m.Values[0], 0.0);
    EXPECT_EQ(m.Values[1], 0.0);
}

TEST(Decoders, ThirtyTwoBitReaders) {
    struct Case {
        Bytes bytes;
        float unsignedValue;
        double signedValue;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0.0F, 0.0},
        {{0x01, 0x00, 0x00, 0x00}, 16777216.0F, 16777216.0},
        // 2^24 + 1 is not a single-precision number; ties round to even, to 2^24.
        {{0x01, 0x00, 0x00, 0x01}, 16777216.0F, 16777217.0},
        {{0x01, 0x00, 0x00, 0x03}, 16777220.0F, 16777219.0},
        {{0x7F, 0xFF, 0xFF, 0xFF}, 2147483648.0F, 2147483647.0},
        {{0x80, 0x00, 0x00, 0x00}, 2147483648.0F, -2147483648.0},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 4294967296.0F, -1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(live::ReadUnsigned32(c.bytes, 0), c.unsignedValue);
        EXPECT_EQ(live::ReadSigned32(c.bytes, 0), c.signedValue);
    }
}

TEST(Framing, EveryCallIsFresh) {
    // A three-value message followed by a failure: nothing of the first survives.
    Bytes bytes = withChecksum({10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    bytes.push_back(200);
    const LiveMessage first = DecodeLiveMessage(bytes, 0);
    EXPECT_EQ(first.ValueCount, 3);
    const LiveMessage second = DecodeLiveMessage(bytes, 14);
    expectFailure(second);
    EXPECT_EQ(second.Values[1], 0.0);
    EXPECT_EQ(second.Values[2], 0.0);
}

}  // namespace
