// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side of the port numbering: the QString entry points and the map of devices.
#include "live/port/portselection.h"
#include "live/port/serialportmap.h"

#include <gtest/gtest.h>

namespace live {
namespace {

// The number cases themselves are in live_portmap_tests; here the QString entry point.
TEST(ExtractNumber, ReadsTheTextOfAListEntry) {
    EXPECT_DOUBLE_EQ(ExtractNumber(QStringLiteral("Serial Port 12").mid(12)), 12.0);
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
