#pragma once
// The acquisition unit's message types and the quantities they carry: the one table that names
// them. Framing, encoder, simulator, monitor, recorder, exports and viewer all read their type
// codes, lengths, captions and units from here.

#include <array>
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
    std::string_view name;  // short lower-case name for reports: "GPS position", "analogue 5"
};

// The entry of a type code, or nullptr for a code that starts no message.
[[nodiscard]] const MessageTypeInfo* FindMessageType(int typeCode);
// Every known type, in code order 8..35.
[[nodiscard]] std::span<const MessageTypeInfo> MessageTypes();

// Channel row 1..16 ("Channel n [V]") fed by an analogue type code 20..35, -1 for other codes.
// The unit sends its inputs in an order of its own; the row is what the monitor shows.
[[nodiscard]] int AnalogueChannelRow(int typeCode);
// The analogue type code that feeds channel row 1..16, -1 for another row.
[[nodiscard]] int AnalogueTypeCode(int channelRow);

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
