// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The acquisition unit's message types and the quantities they carry: the one table that names
// them. Framing, encoder, simulator, monitor, recorder, exports and viewer all read their type
// codes, lengths, captions and units from here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace live {

// Type codes on the wire. Codes 0..7 and 36..255 start no message.
enum class MessageType : int {
    Accelerations = 8,  // lateral, longitudinal
    Count = 9,          // 24-bit count, not shown
    GpsPosition = 10,   // longitude, latitude, positional accuracy
    GpsSpeed = 11,      // speed, speed accuracy
    LapBeacon = 12,
    TimePulse = 13,  // the unit's one-second clock
    Frequency2 = 14,
    Frequency3 = 15,
    Frequency4 = 16,
    Frequency1 = 17,
    RpmInput = 18,
    Block = 19,          // variable length: 3 + the count byte; payload not interpreted
    FirstAnalogue = 20,  // 20..35: one code per analogue input, see AnalogueChannelRow
    LastAnalogue = 35,
};

[[nodiscard]] constexpr int code(MessageType type) {
    return static_cast<int>(type);
}

inline constexpr int kFirstTypeCode = code(MessageType::Accelerations);
inline constexpr int kLastTypeCode = code(MessageType::LastAnalogue);
inline constexpr int kAnalogueInputs = 16;

// One type code: its total length on the wire and how many values its decoder yields.
struct MessageTypeInfo {
    int code = 0;
    int length = 0;  // total length L including type and checksum bytes; 0 for Block (3 + byte 1)
    int valueCount = 0;
    std::string_view name;  // short name for reports: "GPS position", "channel 8"
};

// Every known type, indexed by code - kFirstTypeCode. Constant data, so that the framing can
// build its own per-byte lookup from it at compile time.
inline constexpr std::array<MessageTypeInfo, kLastTypeCode - kFirstTypeCode + 1> kMessageTypeTable =
    {{
        {code(MessageType::Accelerations), 6, 2, "accelerations"},
        {code(MessageType::Count), 5, 1, "count"},
        {code(MessageType::GpsPosition), 14, 3, "GPS position"},
        {code(MessageType::GpsSpeed), 10, 2, "GPS speed"},
        {code(MessageType::LapBeacon), 3, 1, "lap beacon"},
        {code(MessageType::TimePulse), 3, 1, "time pulse"},
        {code(MessageType::Frequency2), 5, 1, "frequency 2"},
        {code(MessageType::Frequency3), 5, 1, "frequency 3"},
        {code(MessageType::Frequency4), 5, 1, "frequency 4"},
        {code(MessageType::Frequency1), 5, 1, "frequency 1"},
        {code(MessageType::RpmInput), 5, 1, "RPM input"},
        {code(MessageType::Block), 0, 1, "block"},
        {20, 4, 1, "channel 8"},
        {21, 4, 1, "channel 6"},
        {22, 4, 1, "channel 7"},
        {23, 4, 1, "channel 5"},
        {24, 4, 1, "channel 4"},
        {25, 4, 1, "channel 2"},
        {26, 4, 1, "channel 3"},
        {27, 4, 1, "channel 1"},
        {28, 4, 1, "channel 16"},
        {29, 4, 1, "channel 14"},
        {30, 4, 1, "channel 15"},
        {31, 4, 1, "channel 13"},
        {32, 4, 1, "channel 12"},
        {33, 4, 1, "channel 10"},
        {34, 4, 1, "channel 11"},
        {35, 4, 1, "channel 9"},
    }};

// Analogue type codes 20..35 in the order the unit sends them, against the channel rows 1..16
// they feed. The unit sends its inputs in an order of its own; the row is what the monitor shows.
inline constexpr std::array<int, kAnalogueInputs> kChannelRowOfAnalogueType = {
    8, 6, 7, 5, 4, 2, 3, 1, 16, 14, 15, 13, 12, 10, 11, 9};

// The entry of a type code, or nullptr for a code that starts no message.
[[nodiscard]] const MessageTypeInfo* FindMessageType(int typeCode);
// Every known type, in code order 8..35.
[[nodiscard]] std::span<const MessageTypeInfo> MessageTypes();

// Channel row 1..16 ("Channel n [V]") fed by an analogue type code 20..35, -1 for other codes.
[[nodiscard]] constexpr int AnalogueChannelRow(int typeCode) {
    if (typeCode < code(MessageType::FirstAnalogue) || typeCode > code(MessageType::LastAnalogue)) {
        return -1;
    }
    return kChannelRowOfAnalogueType[static_cast<std::size_t>(typeCode -
                                                              code(MessageType::FirstAnalogue))];
}
// The analogue type code that feeds channel row 1..16, -1 for another row.
[[nodiscard]] constexpr int AnalogueTypeCode(int channelRow) {
    for (std::size_t i = 0; i < kChannelRowOfAnalogueType.size(); ++i) {
        if (kChannelRowOfAnalogueType[i] == channelRow) {
            return code(MessageType::FirstAnalogue) + static_cast<int>(i);
        }
    }
    return -1;
}

// Every quantity the monitor shows, in the order exports list them.
enum class Quantity : int {
    LateralAcceleration,
    LongitudinalAcceleration,
    Longitude,
    Latitude,
    PositionalAccuracy,
    PositionX,  // metres east of the first fix (or of the origin the user set)
    PositionY,  // metres north
    Speed,
    SpeedAccuracy,
    TimePulse,
    LapBeacon,
    Frequency1,
    Frequency2,
    Frequency3,
    Frequency4,
    RpmInput,
    Channel1,  // Channel1 + (n - 1) is "Channel n [V]"
    Channel16 = Channel1 + kAnalogueInputs - 1,
};

inline constexpr int kQuantityCount = static_cast<int>(Quantity::Channel16) + 1;

// Where a quantity is grouped on the monitor's window (and in the viewer's channel list).
enum class QuantityGroup : int { Accelerometer, Gps, Digital, Analogue };

struct QuantityInfo {
    Quantity quantity = Quantity::LateralAcceleration;
    std::string_view caption;  // "Lateral Acceleration"
    std::string_view unit;     // "g"; "-" for an on/off state
    QuantityGroup group = QuantityGroup::Accelerometer;
    int typeCode = 0;     // the message type that carries it
    int valueIndex = -1;  // index into LiveMessage::Values; -1: derived (Position X and Y)
    int decimals = 3;     // decimals the monitor shows
};

// All kQuantityCount quantities, indexed by static_cast<int>(Quantity).
[[nodiscard]] std::span<const QuantityInfo> Quantities();
[[nodiscard]] const QuantityInfo& QuantityOf(Quantity quantity);
// "Caption [unit]", as the monitor's row caption reads: "Lateral Acceleration [g]".
[[nodiscard]] std::string QuantityLabel(const QuantityInfo& info);
[[nodiscard]] std::string QuantityLabel(Quantity quantity);

}  // namespace live
