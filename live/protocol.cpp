// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/protocol.h"

#include <cstddef>

namespace live {

namespace {

// Tick of the frequency inputs' period counter. The unit's reference firmware holds it in single
// precision, so the frequency is computed with 2.4999999936881068e-7 s, not 2.5e-7 s exactly.
constexpr float kFrequencyTick = 2.5e-7F;

struct TypeInfo {
    int length = 0;  // total length L; 0: not a message start (or type 19, whose L is in byte 1)
    int values = 0;  // values of a recognised message; 0: not a message start
};

// The one table of message types spread over all 256 byte values: one load per byte examined.
constexpr std::array<TypeInfo, 256> makeTypeTable() {
    std::array<TypeInfo, 256> table{};
    for (const MessageTypeInfo& type : kMessageTypeTable) {
        table[static_cast<std::size_t>(type.code)] = {type.length, type.valueCount};
    }
    return table;
}

constexpr std::array<TypeInfo, 256> kTypeTable = makeTypeTable();

constexpr bool valueCountsFit() {
    for (const MessageTypeInfo& type : kMessageTypeTable) {
        if (type.valueCount < 1 || type.valueCount > kMaxValues) return false;
        if (type.length > kMaxMessageLength) return false;
    }
    return true;
}
static_assert(valueCountsFit());

[[nodiscard]] std::uint32_t byteAt(ByteSpan buffer, std::int32_t index) {
    return buffer[static_cast<std::size_t>(index)];
}

[[nodiscard]] std::uint32_t readUnsigned16(ByteSpan buffer, std::int32_t index) {
    return (byteAt(buffer, index) << 8U) | byteAt(buffer, index + 1);
}

[[nodiscard]] std::uint32_t readUnsigned24(ByteSpan buffer, std::int32_t index) {
    return (byteAt(buffer, index) << 16U) | (byteAt(buffer, index + 1) << 8U) |
           byteAt(buffer, index + 2);
}

[[nodiscard]] std::uint32_t readRaw32(ByteSpan buffer, std::int32_t index) {
    return (readUnsigned16(buffer, index) << 16U) | readUnsigned16(buffer, index + 2);
}

// Sign-magnitude fixed point, 1/256 resolution. The flag is the reverse of the usual sign bit:
// bit 7 SET means positive, CLEAR means negative.
[[nodiscard]] double readAcceleration(ByteSpan buffer, std::int32_t index) {
    const std::uint32_t high = byteAt(buffer, index);
    const double magnitude =
        static_cast<double>(high & 0x7FU) + static_cast<double>(byteAt(buffer, index + 1)) / 256.0;
    return (high & 0x80U) != 0 ? magnitude : -magnitude;
}

LiveMessage failure() {
    return LiveMessage{};
}

}  // namespace

int MessageLength(int typeCode) {
    if (typeCode < kFirstTypeCode || typeCode > kLastTypeCode) return 0;
    return kTypeTable[static_cast<std::size_t>(typeCode)].length;
}

int MessageValueCount(int typeCode) {
    if (typeCode < kFirstTypeCode || typeCode > kLastTypeCode) return 0;
    return kTypeTable[static_cast<std::size_t>(typeCode)].values;
}

std::uint8_t Checksum(ByteSpan bytes) {
    std::uint32_t sum = 0;
    for (const std::uint8_t b : bytes) sum += b;
    return static_cast<std::uint8_t>(sum & 0xFFU);
}

bool ValidateMessage(ByteSpan buffer, std::int32_t start, std::int32_t length) {
    // 64-bit arithmetic: start + length must not overflow for any pair of arguments.
    const std::int64_t first = start;
    const std::int64_t last = first + length - 1;
    if (start < 0 || length < 1 || last >= static_cast<std::int64_t>(buffer.size())) return false;
    const auto from = static_cast<std::size_t>(first);
    const auto count = static_cast<std::size_t>(length - 1);
    return Checksum(buffer.subspan(from, count)) == buffer[from + count];
}

LiveMessage DecodeLiveMessage(ByteSpan buffer, std::int32_t position) {
    if (position < 0 || static_cast<std::size_t>(position) >= buffer.size()) return failure();
    const int type = static_cast<int>(byteAt(buffer, position));
    if (type < kFirstTypeCode || type > kLastTypeCode) return failure();

    int length = kTypeTable[static_cast<std::size_t>(type)].length;
    if (type == kBlockType) {
        if (static_cast<std::size_t>(position) + 1 >= buffer.size()) return failure();
        length = static_cast<int>(byteAt(buffer, position + 1)) + 3;
    }
    if (!ValidateMessage(buffer, position, length)) return failure();

    LiveMessage message;
    message.Length = length;
    message.TypeCode = type;
    message.ValueCount = kTypeTable[static_cast<std::size_t>(type)].values;
    const std::int32_t payload = position + 1;
    switch (static_cast<MessageType>(type)) {
        case MessageType::Accelerations:
            DecodeAccelerations(buffer, payload, message);
            break;
        case MessageType::Count:
            DecodeCount(buffer, payload, message);
            break;
        case MessageType::GpsPosition:
            DecodeGpsPosition(buffer, payload, message);
            break;
        case MessageType::GpsSpeed:
            DecodeGpsSpeed(buffer, payload, message);
            break;
        case MessageType::LapBeacon:
        case MessageType::TimePulse:
            DecodeFlag(buffer, payload, message);
            break;
        case MessageType::Frequency2:
        case MessageType::Frequency3:
        case MessageType::Frequency4:
        case MessageType::Frequency1:
        case MessageType::RpmInput:
            DecodeFrequency(buffer, payload, message);
            break;
        case MessageType::Block:
            message.Values[0] = 1.0;
            break;  // payload not interpreted
        default:    // FirstAnalogue..LastAnalogue: the table admits no other code
            DecodeAnalogue(buffer, payload, message);
            break;
    }
    return message;
}

void DecodeAccelerations(ByteSpan buffer, std::int32_t index, LiveMessage& message) {
    message.Values[0] = readAcceleration(buffer, index);      // lateral, g
    message.Values[1] = readAcceleration(buffer, index + 2);  // longitudinal, g
}

void DecodeCount(ByteSpan buffer, std::int32_t index, LiveMessage& message) {
    message.Values[0] = static_cast<double>(readUnsigned24(buffer, index));
}

void DecodeGpsPosition(ByteSpan buffer, std::int32_t index, LiveMessage& message) {
    constexpr double kDegreesPerUnit = 1e-7;
    message.Values[0] = ReadSigned32(buffer, index) * kDegreesPerUnit;      // longitude
    message.Values[1] = ReadSigned32(buffer, index + 4) * kDegreesPerUnit;  // latitude
    // accuracy in mm, rounded to single precision first, then to metres
    message.Values[2] = static_cast<double>(ReadUnsigned32(buffer, index + 8)) / 1000.0;
}

void DecodeGpsSpeed(ByteSpan buffer, std::int32_t index, LiveMessage& message) {
    // cm/s, each rounded to single precision first, then to m/s
    message.Values[0] = static_cast<double>(ReadUnsigned32(buffer, index)) / 100.0;
    message.Values[1] = static_cast<double>(ReadUnsigned32(buffer, index + 4)) / 100.0;
}

void DecodeFlag(ByteSpan buffer, std::int32_t index, LiveMessage& message) {
    message.Values[0] = byteAt(buffer, index) == 1 ? 1.0 : 0.0;  // only exactly 1 is "on"
}

void DecodeFrequency(ByteSpan buffer, std::int32_t index, LiveMessage& message) {
    const std::uint32_t count = readUnsigned24(buffer, index);  // period in ticks
    const double period = static_cast<double>(count) * static_cast<double>(kFrequencyTick);
    message.Values[0] = period > 0.0 ? 1.0 / period : 0.0;  // count 0: no signal, 0 Hz
}

void DecodeAnalogue(ByteSpan buffer, std::int32_t index, LiveMessage& message) {
    message.Values[0] = static_cast<double>(readUnsigned16(buffer, index)) / 1000.0;  // mV to V
}

float ReadUnsigned32(ByteSpan buffer, std::int32_t index) {
    // Round to nearest single-precision value: exact up to 2^24, coarser above.
    return static_cast<float>(readRaw32(buffer, index));
}

double ReadSigned32(ByteSpan buffer, std::int32_t index) {
    const std::uint32_t raw = readRaw32(buffer, index);
    const double magnitude = static_cast<double>(raw & 0x7FFFFFFFU);
    return (raw & 0x80000000U) != 0 ? magnitude - 2147483648.0 : magnitude;
}

double FrequencyTickSeconds() {
    return static_cast<double>(kFrequencyTick);
}

}  // namespace live
