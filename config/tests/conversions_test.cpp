// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace config {
namespace {

struct NumberCase {
    const char* text;
    double expected;
};

TEST(ParseNumber, TolerantTextTable) {
    // TextToNumber turns commas into full stops first, then parses.
    const NumberCase cases[] = {
        {"", 0.0},
        {"    ", 0.0},
        {"12.05", 12.05},
        {"1,5", 1.5},
        {"-1.5E-3", -0.0015},
        {"2.5e2", 250.0},
        {".5", 0.5},
        {"-.5", -0.5},
        {"+7", 7.0},
        {"5 6", 56.0},
        {"1.2.3", 1.2},
        {"1,234.5", 1.234},  // the comma becomes a second full stop
        {"--5", 5.0},        // the second minus makes the whole part negative
        {"abc", 0.0},
        {"E5", 0.0},
        {"-", 0.0},
        {"1E999", 0.0},  // the power overflows
        {"1E-999", 0.0},
        {"  42  ", 42.0},
        {"3.007", 3.007},  // leading zeros of the fraction
        {"1E", 1.0},       // no exponent digits: power 1
        {"2E--3", 2.0},    // no digit after the exponent's minus sign: v = 0
        {"1.5E1", 15.0},
        {"7E2E9", 700.0},  // everything after a second E is ignored
        {"5-", 0.0},       // a minus sign behind the digits is not a number
        {"1-2", 0.0},      // nor one between them
        {"12abc.5x", 12.5},
        {"0.000", 0.0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.expected);
    }
}

TEST(ParseNumber, KeepsOnlyTheFirstFortyCharacters) {
    const std::string ones(45, '1');
    EXPECT_DOUBLE_EQ(ParseNumber(ones), std::stod(std::string(40, '1')));
    // Leading spaces are trimmed before the cut.
    EXPECT_DOUBLE_EQ(ParseNumber("   " + ones), std::stod(std::string(40, '1')));
}

TEST(ParseNumber, CommaIsOnlyASeparatorThroughTextToNumber) {
    EXPECT_DOUBLE_EQ(ParseNumber("1,5"), 15.0);  // a comma is just dropped
    EXPECT_DOUBLE_EQ(TextToNumber("1,5"), 1.5);
}

TEST(ClampValue, LimitsAndNaN) {
    EXPECT_EQ(ClampValue(-100000, 123456, 100000), 100000);
    EXPECT_EQ(ClampValue(-100000, -100000, 100000), -100000);
    EXPECT_EQ(ClampValue(-100000, -100001, 100000), -100000);
    EXPECT_EQ(ClampValue(-100000, 5, 100000), 5);
    EXPECT_EQ(ClampValue(0, std::nan(""), 5), 0);
}

TEST(FilterText, KeepsLettersDigitsSpacesAtFixedWidth) {
    struct Case {
        std::string text;
        int n;
        std::string expected;
    };
    const Case cases[] = {
        {" Oil-Temp! ", 8, "OilTemp "},     {"", 8, "        "},
        {"ABCDEFGHIJ", 8, "ABCDEFGH"},      {"a b c", 3, "a b"},
        {"\xD6lpress", 8, "lpress  "},  // first letter outside A..Z (single-byte text)
        {"Oil Temp #1", 8, "Oil Temp"},     {"#%&*", 8, "        "},
        {std::string("A\0B", 3), 3, "AB "}, {"xyz", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        FilterText(text, c.n);
        EXPECT_EQ(text, c.expected);
    }
}

using FourBytes = std::array<std::uint8_t, 4>;

TEST(FileFloat, KnownByteLayouts) {
    struct Case {
        double value;
        FourBytes bytes;
    };
    const Case cases[] = {
        {0.0, {0x00, 0x00, 0x00, 0x00}},
        {-0.0, {0x00, 0x00, 0x00, 0x00}},
        {std::nan(""), {0x00, 0x00, 0x00, 0x00}},
        {1.0, {0x00, 0x00, 0x00, 0x7F}},
        {-1.0, {0x80, 0x00, 0x00, 0x7F}},
        {12.5, {0x48, 0x00, 0x00, 0x82}},
        {100.0, {0x48, 0x00, 0x00, 0x85}},
        {100000.0, {0x43, 0x50, 0x00, 0x8F}},
        {0.1, {0x4C, 0xCC, 0xCC, 0x7B}},  // the fraction is cut, not rounded
        {-100000.0, {0xC3, 0x50, 0x00, 0x8F}},
        {std::ldexp(1.0, -127), {0x00, 0x00, 0x00, 0x00}},  // smallest exponent
        {std::ldexp(1.0, -128), {0x00, 0x00, 0x00, 0x00}},  // below 2^-127: zero
        {-1e-300, {0x00, 0x00, 0x00, 0x00}},
        {std::ldexp(1.5, -126), {0x40, 0x00, 0x00, 0x01}},
        {std::ldexp(1.0, 128), {0x00, 0x00, 0x00, 0xFF}},  // largest exponent
        {1e300, {0x7F, 0xFF, 0xFF, 0xFF}},                 // saturates
        {-INFINITY, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(NumberToBytes(c.value), c.bytes);
    }
}

TEST(FileFloat, RoundTripsThroughEightDecimalPlaces) {
    struct Case {
        double value;
        double back;
    };
    const Case cases[] = {
        {0.0, 0.0},
        {1.0, 1.0},
        {-1.0, -1.0},
        {12.5, 12.5},
        {100000.0, 100000.0},
        {-100000.0, -100000.0},
        {0.1, 0.09999999},  // 0.0999999940395... cut to 24 bits, then rounded
        {2.5, 2.5},
        {0.14625, 0.14624999},  // 0.14624999463...
        {-12.5, -12.5},
        {1e-9, 0.0},            // below half of the 8th decimal place
        {-1e-9, 0.0},           // no negative zero
        {65.882, 65.88199615},  // 65.88199615478...
    };
    std::array<std::uint8_t, 6> buffer{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        PutNumberBytes(buffer, 1, c.value);
        const double back = BytesToNumber(buffer, 1);
        EXPECT_EQ(back, c.back);
        EXPECT_FALSE(std::signbit(back) && back == 0.0);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[5], 0);
    }
}

TEST(FileFloat, ReaderRoundsExactHalvesToEven) {
    // 2^-9 = 0.001953125 lies exactly halfway between 0.00195312 and 0.00195313.
    const FourBytes half{0x00, 0x00, 0x00, 127 - 9};
    EXPECT_EQ(BytesToNumber(half, 0), 0.00195312);
    // 3 * 2^-9 = 0.005859375: halfway again, and here the even neighbour lies above.
    const FourBytes threeHalves{0x40, 0x00, 0x00, 127 - 8};
    EXPECT_EQ(BytesToNumber(threeHalves, 0), 0.00585938);
    // Four zero bytes decode to 2^-127, which rounds to 0.
    EXPECT_EQ(BytesToNumber(FourBytes{}, 0), 0.0);
    // The largest FileFloat decodes without overflow.
    const FourBytes largest{0x7F, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(BytesToNumber(largest, 0), 0x1.fffffep+128);
}

// Read as stored, every number is written back to its own bytes; read rounded, some lose their
// last bit on the way (0.14625 is stored as 0.14624999463..., read as 0.14624999, which the
// writer cuts to the number below).
TEST(FileFloat, AStoredNumberIsWrittenBackToTheSameBytes) {
    for (const double value : {0.14625, 0.1, -12.5, 65.882, 100000.0, 1e-30, 3e38, 0.0}) {
        SCOPED_TRACE(value);
        const FourBytes bytes = NumberToBytes(value);
        EXPECT_EQ(NumberToBytes(BytesToStoredNumber(bytes, 0)), bytes);
    }
    EXPECT_EQ(NumberToBytes(BytesToStoredNumber(FourBytes{}, 0)), FourBytes{});
    const FourBytes stored = NumberToBytes(0.14625);
    EXPECT_NE(NumberToBytes(BytesToNumber(stored, 0)), stored);
}

}  // namespace
}  // namespace config
