// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/messagetypes.h"

#include <cstddef>

namespace live {

namespace {

using G = QuantityGroup;
using Q = Quantity;
using T = MessageType;

// Indexed by channel row minus one, not by type code: the order on the wire is untangled by
// AnalogueTypeCode when the quantity table is filled.
constexpr std::array<std::string_view, kAnalogueInputs> kChannelCaptions = {
    "Channel 1",  "Channel 2",  "Channel 3",  "Channel 4",  "Channel 5",  "Channel 6",
    "Channel 7",  "Channel 8",  "Channel 9",  "Channel 10", "Channel 11", "Channel 12",
    "Channel 13", "Channel 14", "Channel 15", "Channel 16"};

// Runs at compile time. The sixteen literal rows fill indices 0 to 15 in enum order; the remaining
// entries start out with default values and are completed by the loop below.
constexpr std::array<QuantityInfo, kQuantityCount> makeQuantities() {
    std::array<QuantityInfo, kQuantityCount> table = {{
        {Q::LateralAcceleration, "Lateral Acceleration", "g", G::Accelerometer,
         code(T::Accelerations), 0, 3},
        {Q::LongitudinalAcceleration, "Longitudinal Acceleration", "g", G::Accelerometer,
         code(T::Accelerations), 1, 3},
        {Q::Longitude, "Longitude", "degrees", G::Gps, code(T::GpsPosition), 0, 7},
        {Q::Latitude, "Latitude", "degrees", G::Gps, code(T::GpsPosition), 1, 7},
        {Q::PositionalAccuracy, "Positional Accuracy", "m", G::Gps, code(T::GpsPosition), 2, 3},
        {Q::PositionX, "Position X", "m", G::Gps, code(T::GpsPosition), -1, 3},
        {Q::PositionY, "Position Y", "m", G::Gps, code(T::GpsPosition), -1, 3},
        {Q::Speed, "Speed", "m/s", G::Gps, code(T::GpsSpeed), 0, 3},
        {Q::SpeedAccuracy, "Speed Accuracy", "m/s", G::Gps, code(T::GpsSpeed), 1, 3},
        {Q::TimePulse, "Time Pulse", "-", G::Gps, code(T::TimePulse), 0, 0},
        {Q::LapBeacon, "Lap Beacon", "-", G::Digital, code(T::LapBeacon), 0, 0},
        {Q::Frequency1, "Frequency 1", "Hz", G::Digital, code(T::Frequency1), 0, 0},
        {Q::Frequency2, "Frequency 2", "Hz", G::Digital, code(T::Frequency2), 0, 0},
        {Q::Frequency3, "Frequency 3", "Hz", G::Digital, code(T::Frequency3), 0, 0},
        {Q::Frequency4, "Frequency 4", "Hz", G::Digital, code(T::Frequency4), 0, 0},
        {Q::RpmInput, "RPM Input", "Hz", G::Digital, code(T::RpmInput), 0, 3},
    }};
    // Places each channel by row, while its type code follows the unit's own sending order: row 1
    // goes to index 16 with code 27, row 16 to index 31 with code 28.
    for (int row = 1; row <= kAnalogueInputs; ++row) {
        const auto index = static_cast<std::size_t>(static_cast<int>(Q::Channel1) + row - 1);
        table[index] = {static_cast<Q>(index),
                        kChannelCaptions[static_cast<std::size_t>(row - 1)],
                        "V",
                        G::Analogue,
                        AnalogueTypeCode(row),
                        0,
                        3};
    }
    return table;
}

constexpr std::array<QuantityInfo, kQuantityCount> kQuantities = makeQuantities();

// The table is indexed by its own enum and by type code: check both at compile time.
constexpr bool tablesInOrder() {
    // FindMessageType turns a code into an index by subtraction alone, so a gap or swapped row
    // here would make it return the wrong entry.
    for (std::size_t i = 0; i < kMessageTypeTable.size(); ++i) {
        if (kMessageTypeTable[i].code != kFirstTypeCode + static_cast<int>(i)) return false;
    }
    // A quantity without a row would keep the default quantity 0 at its index and fail the first
    // test. The second also catches the -1 that AnalogueTypeCode returns for a row it does not
    // know.
    for (std::size_t i = 0; i < kQuantities.size(); ++i) {
        if (static_cast<std::size_t>(kQuantities[i].quantity) != i) return false;
        if (kQuantities[i].typeCode < kFirstTypeCode) return false;
    }
    return true;
}
static_assert(tablesInOrder());

}  // namespace

const MessageTypeInfo* FindMessageType(int typeCode) {
    // The range test must come before the subtraction: a code below 8 would become a huge unsigned
    // index. Code 10 gives index 2, the GPS position.
    if (typeCode < kFirstTypeCode || typeCode > kLastTypeCode) return nullptr;
    return &kMessageTypeTable[static_cast<std::size_t>(typeCode - kFirstTypeCode)];
}

std::span<const MessageTypeInfo> MessageTypes() {
    return kMessageTypeTable;
}

std::span<const QuantityInfo> Quantities() {
    return kQuantities;
}

const QuantityInfo& QuantityOf(Quantity quantity) {
    // There is no range check, so the argument must be one of the enumerators. The reference stays
    // valid for the whole run, since the table is constant.
    return kQuantities[static_cast<std::size_t>(quantity)];
}

std::string QuantityLabel(const QuantityInfo& info) {
    std::string label(info.caption);
    label += " [";
    label += info.unit;
    label += ']';
    return label;
}

std::string QuantityLabel(Quantity quantity) {
    return QuantityLabel(QuantityOf(quantity));
}

}  // namespace live
