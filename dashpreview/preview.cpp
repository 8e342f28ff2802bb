// SPDX-License-Identifier: GPL-3.0-or-later
#include "dashpreview/preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "config/tables.h"

namespace dashpreview {

// The fraction is dropped and the count capped at 4: 2.7 gives "00.00", 9 gives ".0000". The cap
// is applied before the cast, which would be undefined for a huge double.
std::string Placeholder(double decimalPlaces) {
    static constexpr std::array<std::string_view, 5> kPlaceholders{"00000", "000.0", "00.00",
                                                                   "0.000", ".0000"};
    if (!(decimalPlaces >= 0.0)) {  // negative or not a number
        return std::string(kPlaceholders[0]);
    }
    const double whole = std::floor(decimalPlaces);
    const std::size_t places = whole >= 4.0 ? 4 : static_cast<std::size_t>(whole);
    return std::string(kPlaceholders[places]);
}

// Changes only a to z, whatever the locale; other bytes, such as those of accented letters, pass
// through.
std::string ToUpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

std::string BlankSlotText() {
    return std::string(kShortSlotLength, ' ');
}

std::string SlotText(int type, const SlotChannel& channel) {
    const std::string name = ToUpperAscii(channel.name);
    const std::string abr = ToUpperAscii(channel.abbreviation);
    const std::string uni = ToUpperAscii(channel.units);
    const std::string placeholder = Placeholder(channel.decimalPlaces);
    // A long slot takes the whole line: 21 blanks after it push the right-hand slot beyond a
    // 20-character line, where ComposeLine cuts it off.
    const std::string pushOut(21, ' ');
    switch (type) {
        case config::LeaveBlank:
            return BlankSlotText();
        case config::ShortVariable:
            return abr + " " + placeholder + " ";
        case config::LongVariable:
            return name + "  " + placeholder + "  " + uni + pushOut;
        case config::ShortBargraph:
            return abr + " $$$$$ ";
        case config::LongBargraph:
            return abr + " $$$$$$$$$$ " + placeholder + pushOut;
        case config::DateGmt:
            return "*GMT DATE*";
        case config::TimeGmt:
            return "*GMT TIME*";
        default:
            return BlankSlotText();
    }
}

// Cuts at the line length but does not pad, so the result can be shorter than a line.
std::string ComposeLine(std::string_view left, std::string_view right) {
    std::string line(left);
    line.append(right);
    if (line.size() > kLineLength) {
        line.resize(kLineLength);
    }
    return line;
}

PreviewLines ComposePreview(const PageSlots& page) {
    std::array<std::string, 4> texts;
    for (std::size_t k = 0; k < page.size(); ++k) {
        texts[k] = page[k] ? SlotText(page[k]->type, page[k]->channel) : BlankSlotText();
    }
    // Slots 1 and 3 form the upper line, 0 and 2 the lower, left before right.
    return {ComposeLine(texts[1], texts[3]), ComposeLine(texts[0], texts[2])};
}

namespace {

constexpr std::size_t kFieldLength = 5;

// Repeats the layouts of SlotText with live text in place of the placeholder and full bars. The
// two must change together, or a slot's text would shift once a value arrives. Blank, date and
// time slots hold no value and go to SlotText.
std::string BuildSlot(int type, const SlotChannel& channel, const std::string& field,
                      const std::string& shortBar, const std::string& longBar) {
    const std::string pushOut(21, ' ');
    const std::string abr = ToUpperAscii(channel.abbreviation);
    switch (type) {
        case config::ShortVariable:
            return abr + " " + field + " ";
        case config::LongVariable:
            return ToUpperAscii(channel.name) + "  " + field + "  " + ToUpperAscii(channel.units) +
                   pushOut;
        case config::ShortBargraph:
            return abr + " " + shortBar + " ";
        case config::LongBargraph:
            return abr + " " + longBar + " " + field + pushOut;
        default:
            return SlotText(type, channel);
    }
}

}  // namespace

// Right-aligns the number in five characters: 7.5 with one place gives "  7.5". NaN gives dashes,
// and a number that cannot fit gives asterisks, as 12.345 with three places does.
std::string FormatValue(double value, double decimalPlaces) {
    if (std::isnan(value)) return std::string(kFieldLength, '-');
    const int places =
        !(decimalPlaces >= 0.0) ? 0 : static_cast<int>(std::min(std::floor(decimalPlaces), 4.0));
    char text[64];
    // A very large value is cut to the buffer here, but is still too long for the field and ends
    // as asterisks.
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string field = text;
    if (field == "-0" || field.rfind("-0.", 0) == 0) {
        // A negative value rounded to zero shows as zero.
        const bool zero = field.find_first_not_of("-0.") == std::string::npos;
        if (zero) field.erase(0, 1);
    }
    // The zero before the point is given up only when the field is too narrow: 0.1234 becomes
    // ".1234" and -0.123 becomes "-.123", while 0.5 stays "0.5". The sign of a rounded zero has to
    // be gone by now, so that "-0.0000" ends as ".0000".
    if (field.size() > kFieldLength && field.rfind("0.", 0) == 0) field.erase(0, 1);
    if (field.size() > kFieldLength && field.rfind("-0.", 0) == 0) field.erase(1, 1);
    // Infinity prints as a short word that would fit, hence the separate test.
    if (field.size() > kFieldLength || !std::isfinite(value)) {
        return std::string(kFieldLength, '*');
    }
    return std::string(kFieldLength - field.size(), ' ') + field;
}

// The alarm limits are the ends of the bar's scale, and values beyond them are held at the ends.
// With limits 0 and 200, a value of 50 in 10 cells is 2.5 cells, rounded to 3. Limits that are
// equal or reversed, or a NaN value, give blanks of the same width, so the text after the bar
// stays in place.
std::string BarText(double value, double lowAlarm, double highAlarm, int cells) {
    const auto total = static_cast<std::size_t>(std::max(cells, 0));
    if (!(highAlarm > lowAlarm) || std::isnan(value)) return std::string(total, ' ');
    const double share = std::clamp((value - lowAlarm) / (highAlarm - lowAlarm), 0.0, 1.0);
    const auto lit = static_cast<std::size_t>(std::lround(share * static_cast<double>(total)));
    return std::string(lit, '$') + std::string(total - lit, ' ');
}

bool SlotValue::alarmed() const {
    // A value exactly on a limit is no alarm, nor is NaN, for which both comparisons fail. Equal
    // or reversed limits switch the alarm off.
    return highAlarm > lowAlarm && (value > highAlarm || value < lowAlarm);
}

std::string SlotTextWithValue(int type, const SlotChannel& channel, const SlotValue& value) {
    // The bar widths 5 and 10 match the runs of "$" in SlotText.
    return BuildSlot(type, channel, FormatValue(value.value, channel.decimalPlaces),
                     BarText(value.value, value.lowAlarm, value.highAlarm, 5),
                     BarText(value.value, value.lowAlarm, value.highAlarm, 10));
}

// Each slot is blank when empty, shows its value when it has one and its placeholder otherwise.
// The marks are built from the same slot texts as the lines, so they match position by position.
ValueLines ComposeWithValues(const PageSlots& page, const PageValues& values) {
    std::array<std::string, 4> texts;
    std::array<bool, 4> alarmed{};
    for (std::size_t k = 0; k < page.size(); ++k) {
        if (!page[k]) {
            texts[k] = BlankSlotText();
        } else if (values[k]) {
            texts[k] = SlotTextWithValue(page[k]->type, page[k]->channel, *values[k]);
            const int type = page[k]->type;
            // The range test relies on the variable and bargraph types being consecutive in
            // config; a type numbered between them would be marked too.
            alarmed[k] = values[k]->alarmed() && type >= config::ShortVariable &&
                         type <= config::LongBargraph;
        } else {
            texts[k] = SlotText(page[k]->type, page[k]->channel);
        }
    }
    const auto marks = [&](std::size_t left, std::size_t right, const std::string& line) {
        std::string m(line.size(), ' ');
        // The left slot's marks end where its text ends, or at the line's end if it was cut. With
        // a left text of 10 characters, an alarm on the right marks from position 10 on; behind a
        // long left slot it marks nothing, as that slot is not visible.
        const std::size_t split = std::min(texts[left].size(), line.size());
        if (alarmed[left])
            std::fill(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(split), '!');
        if (alarmed[right]) std::fill(m.begin() + static_cast<std::ptrdiff_t>(split), m.end(), '!');
        return m;
    };
    ValueLines result;
    result.lines = {ComposeLine(texts[1], texts[3]), ComposeLine(texts[0], texts[2])};
    result.upperMarks = marks(1, 3, result.lines.upper);
    result.lowerMarks = marks(0, 2, result.lines.lower);
    return result;
}

}  // namespace dashpreview
