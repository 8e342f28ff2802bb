// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Framing and decoding of the acquisition unit's live data stream: typed messages, most
// significant byte first, each ending in the low 8 bits of the sum of its other bytes.

#include <array>
#include <cstdint>
#include <span>

#include "live/messagetypes.h"

namespace live {

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr int kMaxValues = 3;           // type 10 carries the most values
inline constexpr int kMaxMessageLength = 258;  // a type-19 block with 255 payload bytes
inline constexpr int kBlockType = code(MessageType::Block);  // variable length: 3 + count byte

struct LiveMessage {
    std::int32_t Length = 1;     // bytes consumed: the message length, or 1 when none was found
    std::int32_t TypeCode = -1;  // 8..35, or -1 when no message was found
    std::array<double, kMaxValues> Values{};
    std::int32_t ValueCount = 1;  // how many of Values are meaningful
};

// Total length of a fixed-length type, 0 for type 19 and for codes that start no message.
[[nodiscard]] int MessageLength(int typeCode);
// Number of values a recognised message of this type yields; 0 for unknown codes.
[[nodiscard]] int MessageValueCount(int typeCode);

// Low 8 bits of the sum of the bytes: the last byte of every message holds this over the others.
[[nodiscard]] std::uint8_t Checksum(ByteSpan bytes);
// Tick of the frequency inputs' period counter in seconds, as the unit holds it: 2.5e-7 in single
// precision (2.4999999936881068e-7). The decoder and the encoder both use it.
[[nodiscard]] double FrequencyTickSeconds();

// True when buffer[start .. start+length-1] lies in the buffer and its last byte is the
// checksum of the others.
[[nodiscard]] bool ValidateMessage(ByteSpan buffer, std::int32_t start, std::int32_t length);
// Recognises one message at `position` (which must lie inside the buffer). Pure function.
[[nodiscard]] LiveMessage DecodeLiveMessage(ByteSpan buffer, std::int32_t position);

// Field decoders: `index` is the first payload byte (type byte + 1).
void DecodeAccelerations(ByteSpan buffer, std::int32_t index, LiveMessage& message);
void DecodeCount(ByteSpan buffer, std::int32_t index, LiveMessage& message);
void DecodeGpsPosition(ByteSpan buffer, std::int32_t index, LiveMessage& message);
void DecodeGpsSpeed(ByteSpan buffer, std::int32_t index, LiveMessage& message);
void DecodeFlag(ByteSpan buffer, std::int32_t index, LiveMessage& message);
void DecodeFrequency(ByteSpan buffer, std::int32_t index, LiveMessage& message);
void DecodeAnalogue(ByteSpan buffer, std::int32_t index, LiveMessage& message);
// Big-endian 32-bit fields: unsigned rounded to single precision, signed held in double.
[[nodiscard]] float ReadUnsigned32(ByteSpan buffer, std::int32_t index);
[[nodiscard]] double ReadSigned32(ByteSpan buffer, std::int32_t index);

}  // namespace live
