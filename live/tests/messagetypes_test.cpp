// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/messagetypes.h"
#include "live/protocol.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using live::MessageType;
using live::Quantity;

// Every code the framing knows has one entry with the framing's own length and value count.
TEST(MessageTypes, AgreeWithTheFraming) {
    for (int t = 0; t < 256; ++t) {
        const live::MessageTypeInfo* info = live::FindMessageType(t);
        ASSERT_EQ(info != nullptr, live::MessageValueCount(t) > 0) << t;
        if (info == nullptr) continue;
        EXPECT_EQ(info->code, t);
        EXPECT_EQ(info->length, live::MessageLength(t)) << t;
        EXPECT_EQ(info->valueCount, live::MessageValueCount(t)) << t;
    }
}

// The monitor's captions, as its rows read them.
TEST(MessageTypes, QuantityLabels) {
    const struct {
        Quantity quantity;
        const char* label;
        int typeCode;
        int valueIndex;
    } cases[] = {
        {Quantity::LateralAcceleration, "Lateral Acceleration [g]", 8, 0},
        {Quantity::LongitudinalAcceleration, "Longitudinal Acceleration [g]", 8, 1},
        {Quantity::Longitude, "Longitude [degrees]", 10, 0},
        {Quantity::Latitude, "Latitude [degrees]", 10, 1},
        {Quantity::PositionalAccuracy, "Positional Accuracy [m]", 10, 2},
        {Quantity::PositionX, "Position X [m]", 10, -1},
        {Quantity::Speed, "Speed [m/s]", 11, 0},
        {Quantity::SpeedAccuracy, "Speed Accuracy [m/s]", 11, 1},
        {Quantity::TimePulse, "Time Pulse [-]", 13, 0},
        {Quantity::LapBeacon, "Lap Beacon [-]", 12, 0},
        {Quantity::Frequency1, "Frequency 1 [Hz]", 17, 0},
        {Quantity::Frequency2, "Frequency 2 [Hz]", 14, 0},
        {Quantity::RpmInput, "RPM Input [Hz]", 18, 0},
        {Quantity::Channel1, "Channel 1 [V]", 27, 0},  // the unit sends row 1 as type 27
        {Quantity::Channel16, "Channel 16 [V]", 28, 0},
    };
    for (const auto& c : cases) {
        const live::QuantityInfo& info = live::QuantityOf(c.quantity);
        EXPECT_EQ(live::QuantityLabel(info), c.label);
        EXPECT_EQ(info.typeCode, c.typeCode) << c.label;
        EXPECT_EQ(info.valueIndex, c.valueIndex) << c.label;
    }
}

// Rows and analogue codes are one-to-one, and each row's quantity names its own code.
TEST(MessageTypes, AnalogueRowsAndCodesAreOneToOne) {
    std::set<int> rows;
    for (int t = 20; t <= 35; ++t) {
        const int row = live::AnalogueChannelRow(t);
        ASSERT_GE(row, 1);
        ASSERT_LE(row, 16);
        rows.insert(row);
        EXPECT_EQ(live::AnalogueTypeCode(row), t);
        const auto q = static_cast<Quantity>(static_cast<int>(Quantity::Channel1) + row - 1);
        EXPECT_EQ(live::QuantityOf(q).typeCode, t);
    }
    EXPECT_EQ(rows.size(), 16U);
    for (const int t : {-1, 0, 19, 36, 255}) EXPECT_EQ(live::AnalogueChannelRow(t), -1) << t;
    for (const int row : {0, 17}) EXPECT_EQ(live::AnalogueTypeCode(row), -1) << row;
}

}  // namespace
