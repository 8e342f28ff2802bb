// SPDX-License-Identifier: GPL-3.0-or-later
// Port numbering without Qt: ExtractNumber, the rounding of the hand-over, the list entries and
// the stable device order.
#include "live/port/portmap/portnumbering.h"

#include <gtest/gtest.h>

namespace live {
namespace {

TEST(ExtractNumber, KeepsDigitsSignsAndSeparators) {
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"12", 12.0},   {"a3bc4d", 34.0},  // letters before, between and after the digits
        {"-7", -7.0},   {"", 0.0},        {"abc", 0.0},  // nothing kept
        {"3-4", 0.0},  // a minus sign between two digits is no number
        {"--7", 0.0},  // two minus signs
        {"1.2.3", 0.0}, {"2.5", 2.5},     {"2,5", 2.5},  // a comma reads as the decimal separator
        {" 16 ", 16.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ExtractNumber(std::string_view(c.text)), c.expected)
            << '"' << c.text << '"';
    }
}

TEST(RoundHalfEven, TiesGoToEven) {
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-0.5), 0);
    EXPECT_EQ(RoundHalfEven(12.0), 12);
    EXPECT_EQ(RoundHalfEven(1e12), 0);  // beyond a 32-bit number: no port
}

TEST(PortEntry, TextAndNumberReadBack) {
    EXPECT_EQ(PortEntryText(3), "Serial Port 3");
    EXPECT_EQ(PortEntryText(16), "Serial Port 16");
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(PortNumberOfEntry(PortEntryText(n)), n) << n;
    EXPECT_EQ(PortNumberOfEntry(""), 0);  // an empty list hands over port 0
    EXPECT_EQ(PortNumberOfEntry("Serial Port "), 0);
}

TEST(OrderSerialDevices, NaturalOrderWithinEachGroup) {
    const std::vector<std::string> system = {"/dev/ttyS10",   "/dev/ttyS2",   "/dev/rfcomm0",
                                             "/dev/ttyUSB10", "/dev/ttyAMA0", "/dev/ttyACM0",
                                             "/dev/ttyUSB2",  "/dev/ttyS0"};
    const std::vector<std::string> expected = {"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                               "/dev/rfcomm0", "/dev/ttyAMA0", "/dev/ttyS0",
                                               "/dev/ttyS2",   "/dev/ttyS10"};
    EXPECT_EQ(OrderSerialDevices(system), expected);
    EXPECT_EQ(OrderSerialDevices({system.rbegin(), system.rend()}), expected);

    EXPECT_TRUE(NaturalLess("ttyS2", "ttyS10"));
    EXPECT_FALSE(NaturalLess("ttyS10", "ttyS2"));
    EXPECT_TRUE(NaturalLess("ttyS007", "ttyS10"));  // leading zeros do not count
    // Equal by value: a fixed order, never both ways.
    EXPECT_NE(NaturalLess("ttyS01", "ttyS1"), NaturalLess("ttyS1", "ttyS01"));
    EXPECT_FALSE(NaturalLess("ttyS1", "ttyS1"));
}

}  // namespace
}  // namespace live
