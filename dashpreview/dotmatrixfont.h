// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 5 x 7 dot glyphs in which the preview draws the unit's text when the unit's own font is
// not installed. One glyph per printable ASCII character (32..126); "$" is a solid block, the
// unit's bar-graph segment, so that a run of "$" reads as a bar.

#include <array>
#include <cstdint>

namespace dashpreview {

inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 7;

// Rows top to bottom; bit 4 of a row is its leftmost dot, bit 0 its rightmost.
using Glyph = std::array<std::uint8_t, kGlyphRows>;

// The glyph of a character; characters outside 32..126 give a hollow box.
[[nodiscard]] Glyph GlyphFor(char c);

// Whether the dot in column (0..4, left to right) and row (0..6, top to bottom) is lit.
[[nodiscard]] constexpr bool DotLit(const Glyph& glyph, int column, int row) {
    const unsigned bits = glyph[static_cast<std::size_t>(row)];
    return ((bits >> static_cast<unsigned>(kGlyphColumns - 1 - column)) & 1U) != 0U;
}

}  // namespace dashpreview
