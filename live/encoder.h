// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds complete live messages (type byte .. checksum) from engineering values: the inverse
// of the decoders. Each function appends one message to `out`. Values are quantised to the
// wire's resolution (rounded to nearest) and limited to the field's range, so every value that the
// decoders can produce comes back exactly. A type code outside the function's range appends
// nothing.

#include <cstdint>
#include <span>
#include <vector>

namespace live {

using ByteVector = std::vector<std::uint8_t>;

void EncodeAccelerations(ByteVector& out, double lateralG, double longitudinalG);  // Accelerations
void EncodeCount(ByteVector& out, std::uint32_t count);                            // Count
void EncodeGpsPosition(ByteVector& out, double longitudeDeg, double latitudeDeg,
                       double accuracyM);                                   // GpsPosition
void EncodeGpsSpeed(ByteVector& out, double speedMps, double accuracyMps);  // GpsSpeed
// Type codes as live::MessageType gives them: LapBeacon or TimePulse; Frequency1..4 or RpmInput;
// FirstAnalogue..LastAnalogue (live::AnalogueTypeCode gives the code of a channel row).
void EncodeFlag(ByteVector& out, int typeCode, bool on);
void EncodeFrequency(ByteVector& out, int typeCode, double hertz);
void EncodeAnalogue(ByteVector& out, int typeCode, double volts);
// Block: count byte and payload; a payload over 255 bytes is cut to its first 255.
void EncodeBlock(ByteVector& out, std::span<const std::uint8_t> payload);

// Period count of the frequency inputs for a frequency: round(1 / (hertz * tick)) with the unit's
// single-precision tick, limited to 1..16777215; 0 (read back as 0 Hz) for 0, negative or NaN.
[[nodiscard]] std::uint32_t FrequencyCount(double hertz);

}  // namespace live
