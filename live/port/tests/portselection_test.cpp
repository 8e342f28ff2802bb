// ExtractNumber, the rounding of the hand-over and the stable device order.
#include "live/port/portselection.h"
#include "live/port/serialportmap.h"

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
    EXPECT_DOUBLE_EQ(ExtractNumber(QStringLiteral("Serial Port 12").mid(12)), 12.0);
}

TEST(RoundHalfEven, TiesGoToEven) {
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-0.5), 0);
    EXPECT_EQ(RoundHalfEven(12.0), 12);
    EXPECT_EQ(RoundHalfEven(1e12), 0);  // beyond a 32-bit number: no port
}

TEST(OrderSerialDevices, UsbFirstThenBluetoothThenBuiltInEachNatural) {
    const QStringList system = {"/dev/ttyS10",  "/dev/ttyS2",   "/dev/rfcomm0", "/dev/ttyUSB10",
                                "/dev/ttyAMA0", "/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyS0"};
    const QStringList expected = {"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/rfcomm0",
                                  "/dev/ttyAMA0", "/dev/ttyS0",   "/dev/ttyS2",    "/dev/ttyS10"};
    EXPECT_EQ(OrderSerialDevices(system), expected);
    // The order does not depend on the order Qt reports the devices in.
    QStringList reversed(system.rbegin(), system.rend());
    EXPECT_EQ(OrderSerialDevices(reversed), expected);
}

TEST(SerialPortMap, PortNumbersAreOneBasedAndExtraDevicesFollow) {
    const SerialPortMap map({{"/dev/a", "first"}, {"/dev/b", "second"}});
    EXPECT_FALSE(map.device(0));
    EXPECT_FALSE(map.device(-1));
    EXPECT_FALSE(map.device(3));
    ASSERT_TRUE(map.device(2));
    EXPECT_EQ(map.device(2)->path, "/dev/b");
    EXPECT_EQ(map.device(2)->toolTip, "second");

    const SerialPortMap system = SerialPortMap::fromSystem({{"/tmp/sim", "simulated unit"}});
    ASSERT_GE(system.size(), 1);
    EXPECT_EQ(system.device(system.size())->path, "/tmp/sim");
    EXPECT_EQ(system.device(system.size())->toolTip, "simulated unit");
}

}  // namespace
}  // namespace live
