// SPDX-License-Identifier: GPL-3.0-or-later
#include "dashpreview/preview.h"

#include <cmath>

#include "config/tables.h"

namespace dashpreview {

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
    return {ComposeLine(texts[1], texts[3]), ComposeLine(texts[0], texts[2])};
}

}  // namespace dashpreview
