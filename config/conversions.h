// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tool's own number and text conversions, and the 4-byte FileFloat format.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace config {

// Tolerant text to number: commas become full stops, then ParseNumber. Never fails; 0 for
// unreadable text.
[[nodiscard]] double TextToNumber(std::string_view text);
[[nodiscard]] double ParseNumber(std::string_view text);

// value limited to [low, high]; a NaN value gives low.
[[nodiscard]] double ClampValue(double low, double value, double high);

// Keeps letters, digits and spaces, trims, cuts to n and pads with spaces to exactly n.
void FilterText(std::string& text, int n);

// FileFloat: byte 0 = sign and fraction bits 22..16, bytes 1-2 = fraction bits 15..0,
// byte 3 = exponent biased by 127. The fraction is cut, not rounded. Zero, NaN and non-zero
// magnitudes below 2^-127 give four zero bytes; magnitudes from 2^129 up (and infinities)
// give the largest FileFloat of their sign.
[[nodiscard]] std::array<std::uint8_t, 4> NumberToBytes(double value);
// Writes NumberToBytes(value) at bytes[position .. position+3]; the range must lie inside.
void PutNumberBytes(std::span<std::uint8_t> bytes, std::size_t position, double value);
// Decodes bytes[position .. position+3], rounded to 8 decimal places (halves to even).
[[nodiscard]] double BytesToNumber(std::span<const std::uint8_t> bytes, std::size_t position);
// The exact number the four bytes hold, not rounded: NumberToBytes gives the same bytes back
// (the rounded number may lie below them, and the writer's cut then loses the last bit).
[[nodiscard]] double BytesToStoredNumber(std::span<const std::uint8_t> bytes, std::size_t position);

}  // namespace config
