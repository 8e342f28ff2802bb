// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder is the inverse of the decoders: what the wire can carry comes back exactly, the rest
// is rounded to the nearest wire value and limited to the field's range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "live/encoder.h"
#include "live/protocol.h"

namespace {

using live::ByteVector;
using live::DecodeLiveMessage;
using live::LiveMessage;

// Decodes the single message that `bytes` must hold exactly.
LiveMessage decodeOne(const ByteVector& bytes) {
    const LiveMessage m = DecodeLiveMessage(bytes, 0);
    EXPECT_EQ(m.Length, static_cast<std::int32_t>(bytes.size()));
    return m;
}

ByteVector withChecksum(ByteVector body) {
    body.push_back(live::Checksum(body));
    return body;
}

// Every two-byte field: decode, encode the values, and get the same bytes back.
TEST(Encoder, AllAnalogueAndAccelerationWordsComeBackByteForByte) {
    for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
        const auto hi = static_cast<std::uint8_t>(word >> 8);
        const auto lo = static_cast<std::uint8_t>(word & 0xFF);

        const ByteVector analogue = withChecksum({23, hi, lo});
        ByteVector encoded;
        live::EncodeAnalogue(encoded, 23, decodeOne(analogue).Values[0]);
        ASSERT_EQ(encoded, analogue) << word;

        // Both fields at once, the second the bitwise inverse of the first.
        const ByteVector accel = withChecksum(
            {8, hi, lo, static_cast<std::uint8_t>(~hi), static_cast<std::uint8_t>(~lo)});
        const LiveMessage m = decodeOne(accel);
        encoded.clear();
        live::EncodeAccelerations(encoded, m.Values[0], m.Values[1]);
        ASSERT_EQ(encoded, accel)
            << word;  // the sign of zero too: 0x80 0x00 is +0, 0x00 0x00 is -0
    }
}

TEST(Encoder, FrequencyCountsComeBackExactly) {
    std::vector<std::uint32_t> counts{0, 1, 2, 3, 4000, 0xFFFFFE, 0xFFFFFF};
    for (std::uint32_t n = 5; n < 0xFFFFFF; n += 997) counts.push_back(n);
    for (const std::uint32_t n : counts) {
        const ByteVector wire = withChecksum({15, static_cast<std::uint8_t>(n >> 16),
                                              static_cast<std::uint8_t>((n >> 8) & 0xFF),
                                              static_cast<std::uint8_t>(n & 0xFF)});
        const double hertz = decodeOne(wire).Values[0];
        ByteVector encoded;
        live::EncodeFrequency(encoded, 15, hertz);
        ASSERT_EQ(encoded, wire) << n;
        EXPECT_EQ(live::FrequencyCount(hertz), n);
    }
}

TEST(Encoder, GpsAndCountValuesComeBackExactly) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> any;
    std::vector<std::uint32_t> raws{0,          1,          0x7FFFFFFF, 0x80000000,
                                    0xFFFFFFFF, 0x1F116887, 16777216,   16777217};
    for (int i = 0; i < 20000; ++i) raws.push_back(any(random));
    for (std::size_t i = 0; i + 1 < raws.size(); ++i) {
        const std::uint32_t a = raws[i];
        const std::uint32_t b = raws[i + 1];
        auto put = [](ByteVector& v, std::uint32_t x) {
            for (int shift = 24; shift >= 0; shift -= 8)
                v.push_back(static_cast<std::uint8_t>((x >> shift) & 0xFF));
        };
        ByteVector body{10};
        put(body, a);
        put(body, b);
        put(body, b ^ a);
        const LiveMessage position = decodeOne(withChecksum(body));
        ByteVector encoded;
        live::EncodeGpsPosition(encoded, position.Values[0], position.Values[1],
                                position.Values[2]);
        const LiveMessage again = decodeOne(encoded);
        // Longitude and latitude bytes come back; the accuracy value does (its bytes may differ
        // above 2^24 mm, where several counts read as the same single-precision number).
        ASSERT_TRUE(std::equal(encoded.begin(), encoded.begin() + 9, body.begin())) << a;
        ASSERT_EQ(again.Values[2], position.Values[2]) << (b ^ a);

        ByteVector speedBody{11};
        put(speedBody, a);
        put(speedBody, b);
        const LiveMessage speed = decodeOne(withChecksum(speedBody));
        encoded.clear();
        live::EncodeGpsSpeed(encoded, speed.Values[0], speed.Values[1]);
        const LiveMessage speedAgain = decodeOne(encoded);
        ASSERT_EQ(speedAgain.Values[0], speed.Values[0]) << a;
        ASSERT_EQ(speedAgain.Values[1], speed.Values[1]) << b;

        const std::uint32_t count = a & 0xFFFFFF;
        encoded.clear();
        live::EncodeCount(encoded, count);
        ASSERT_EQ(decodeOne(encoded).Values[0], static_cast<double>(count));
    }
}

TEST(Encoder, FlagsAndBlocks) {
    for (const int type : {12, 13}) {
        for (const bool on : {false, true}) {
            ByteVector encoded;
            live::EncodeFlag(encoded, type, on);
            const LiveMessage m = decodeOne(encoded);
            EXPECT_EQ(m.TypeCode, type);
            EXPECT_EQ(m.Values[0], on ? 1.0 : 0.0);
        }
    }
    std::vector<std::uint8_t> payload;
    for (int n = 0; n <= 255; ++n) {
        ByteVector encoded;
        live::EncodeBlock(encoded, payload);
        ASSERT_EQ(encoded.size(), payload.size() + 3);
        EXPECT_EQ(encoded[1], n);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), encoded.begin() + 2));
        const LiveMessage m = decodeOne(encoded);
        EXPECT_EQ(m.TypeCode, 19);
        EXPECT_EQ(m.Values[0], 1.0);
        payload.push_back(static_cast<std::uint8_t>(n * 7 + 19));
    }
    payload.resize(300, 19);
    ByteVector encoded;
    live::EncodeBlock(encoded, payload);
    EXPECT_EQ(encoded.size(), 258U);  // cut to 255 payload bytes
    EXPECT_EQ(decodeOne(encoded).Length, 258);
}

TEST(Encoder, QuantisesToNearestAndClampsToTheField) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        void (*encode)(ByteVector&, double);
        double in;
        double out;
    };
    const Case cases[] = {
        {"analogue rounds down", [](ByteVector& v, double x) { live::EncodeAnalogue(v, 20, x); },
         5.0004, 5.0},
        {"analogue rounds up", [](ByteVector& v, double x) { live::EncodeAnalogue(v, 20, x); },
         5.0006, 5.001},
        {"analogue below 0", [](ByteVector& v, double x) { live::EncodeAnalogue(v, 20, x); }, -3.0,
         0.0},
        {"analogue above full scale",
         [](ByteVector& v, double x) { live::EncodeAnalogue(v, 20, x); }, 70.0, 65.535},
        {"analogue NaN", [](ByteVector& v, double x) { live::EncodeAnalogue(v, 20, x); }, nan, 0.0},
        {"acceleration rounds", [](ByteVector& v, double x) { live::EncodeAccelerations(v, x, 0); },
         -0.2501, -0.25},
        {"acceleration above range",
         [](ByteVector& v, double x) { live::EncodeAccelerations(v, x, 0); }, 500.0, 127.99609375},
        {"acceleration below range",
         [](ByteVector& v, double x) { live::EncodeAccelerations(v, x, 0); }, -inf, -127.99609375},
        {"speed rounds", [](ByteVector& v, double x) { live::EncodeGpsSpeed(v, x, 0); }, 12.344,
         12.34},
        {"negative speed", [](ByteVector& v, double x) { live::EncodeGpsSpeed(v, x, 0); }, -1.0,
         0.0},
        {"longitude rounds", [](ByteVector& v, double x) { live::EncodeGpsPosition(v, x, 0, 0); },
         1.00000004, 1.0},
        {"longitude clamps", [](ByteVector& v, double x) { live::EncodeGpsPosition(v, x, 0, 0); },
         -1000.0, -214.7483648},
        {"frequency 1 kHz", [](ByteVector& v, double x) { live::EncodeFrequency(v, 14, x); },
         1000.0, 1.0 / (4000 * 2.4999999936881068e-7)},
        {"frequency 0 Hz", [](ByteVector& v, double x) { live::EncodeFrequency(v, 14, x); }, 0.0,
         0.0},
        {"negative frequency", [](ByteVector& v, double x) { live::EncodeFrequency(v, 14, x); },
         -5.0, 0.0},
        {"frequency above range", [](ByteVector& v, double x) { live::EncodeFrequency(v, 14, x); },
         1e9, 1.0 / 2.4999999936881068e-7},
        {"frequency below range", [](ByteVector& v, double x) { live::EncodeFrequency(v, 14, x); },
         1e-300, 1.0 / (16777215 * 2.4999999936881068e-7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteVector encoded;
        c.encode(encoded, c.in);
        const LiveMessage m = decodeOne(encoded);
        EXPECT_DOUBLE_EQ(m.Values[0], c.out);
    }
    EXPECT_EQ(live::FrequencyCount(1000.0), 4000U);
    EXPECT_EQ(live::FrequencyCount(0.0), 0U);
    EXPECT_EQ(live::FrequencyCount(nan), 0U);
    EXPECT_EQ(live::FrequencyCount(inf), 1U);

    ByteVector count;
    live::EncodeCount(count, 0xFFFFFFFFU);
    EXPECT_EQ(decodeOne(count).Values[0], 16777215.0);
}

TEST(Encoder, TypeCodesOutsideTheirRangeAppendNothing) {
    ByteVector out;
    live::EncodeFlag(out, 11, true);
    live::EncodeFlag(out, 14, true);
    live::EncodeFrequency(out, 13, 50.0);
    live::EncodeFrequency(out, 19, 50.0);
    live::EncodeAnalogue(out, 19, 1.0);
    live::EncodeAnalogue(out, 36, 1.0);
    EXPECT_TRUE(out.empty());
}

}  // namespace
