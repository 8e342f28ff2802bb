// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Composition of the preview: the unit shows a page as two lines of 20 characters, each line
// a left and a right slot. Without live values every number is drawn as a placeholder of
// digits and every bar graph as a run of "$" (one solid bar segment per character).

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace dashpreview {

inline constexpr std::size_t kLineLength = 20;
inline constexpr std::size_t kShortSlotLength = 10;

// The channel a slot shows, with its texts as the editor holds them (any case).
struct SlotChannel {
    std::string name;          // 8 characters once cleaned
    std::string abbreviation;  // 3 characters once cleaned
    std::string units;         // 3 characters once cleaned
    double decimalPlaces = 0;  // read tolerantly from the box, or the record's value
};

// One slot of the page; std::nullopt when its channel list or type list selects nothing.
struct SlotInput {
    int type = 0;  // DisplayType code
    SlotChannel channel;
};
using PageSlots = std::array<std::optional<SlotInput>, 4>;  // indexed by slot 0..3

struct PreviewLines {
    std::string upper;  // page 1 and 3
    std::string lower;  // page 0 and 2
    bool operator==(const PreviewLines&) const = default;
};

// Five characters standing for a value with that many decimal places: "00000", "000.0",
// "00.00", "0.000", ".0000". Places are taken as whole numbers (the fraction dropped); more
// than 4 places (the checks allow 5) use ".0000" and fewer than 0 use "00000", so a slot
// always keeps its nominal width.
[[nodiscard]] std::string Placeholder(double decimalPlaces);

// a..z turned into A..Z; every other character unchanged.
[[nodiscard]] std::string ToUpperAscii(std::string_view text);

// The text of one slot: 10 characters for a short type, 20 plus 21 spaces for a long type
// (the spaces push the right slot out of the line). Texts are not padded or cut here: the
// editor and the checks keep them at 8, 3 and 3 characters. Codes outside 0..6 give blanks.
[[nodiscard]] std::string SlotText(int type, const SlotChannel& channel);
// Ten spaces: a slot without a selection.
[[nodiscard]] std::string BlankSlotText();

// The first 20 characters of left followed by right; shorter when both together are.
[[nodiscard]] std::string ComposeLine(std::string_view left, std::string_view right);

[[nodiscard]] PreviewLines ComposePreview(const PageSlots& page);

// What the unit shows for a measured value, in place of the placeholder: the value rounded to
// the channel's decimal places (at most 4, as the placeholders), right-aligned in 5 characters;
// a leading "0" before the point is dropped where the field needs the room (".1234"); a value
// that does not fit shows "*****", a missing one (NaN) "-----".
[[nodiscard]] std::string FormatValue(double value, double decimalPlaces);

// A bar of `cells` segments ("$") filled in proportion between the low and the high alarm
// (none below the low alarm, all from the high alarm on), the rest spaces. Without an alarm
// band (high not above low) or a value, the bar is empty.
[[nodiscard]] std::string BarText(double value, double lowAlarm, double highAlarm, int cells);

// A slot filled with a measured value.
struct SlotValue {
    double value = 0.0;  // in the channel's units; NaN: none at that time
    double lowAlarm = 0.0;
    double highAlarm = 0.0;
    // Beyond an alarm: above the high or below the low one, when they form a band.
    [[nodiscard]] bool alarmed() const;
};
// The slot text with the value in place of the placeholder and the bar filled: the same layout
// and lengths as SlotText.
[[nodiscard]] std::string SlotTextWithValue(int type, const SlotChannel& channel,
                                            const SlotValue& value);

// A page's two lines with values, and which of their characters belong to a slot whose value is
// beyond an alarm ('!' in `marks` at those positions, ' ' elsewhere; as long as the line).
struct ValueLines {
    PreviewLines lines;
    std::string upperMarks;
    std::string lowerMarks;
};
using PageValues = std::array<std::optional<SlotValue>, 4>;  // indexed by slot 0..3
[[nodiscard]] ValueLines ComposeWithValues(const PageSlots& page, const PageValues& values);

// Indices of the preview labels that show quadrant q (0..3) in the quadrant variant.
[[nodiscard]] constexpr int UpperQuadrantLabel(int q) {
    return 2 * q + 2;
}
[[nodiscard]] constexpr int LowerQuadrantLabel(int q) {
    return 2 * q + 3;
}

}  // namespace dashpreview
