// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/tables.h"

namespace config {

namespace {

// Finds channel records by number and converts display type codes to names and back. A name's
// position here is its code, so the order must follow DisplayType.
constexpr std::array<std::string_view, kDisplayTypeCount> kDisplayTypeNames{
    "Leave Blank",   "Short Variable", "Long Variable", "Short Bargraph",
    "Long Bargraph", "Date (GMT)",     "Time (GMT)",
};

}  // namespace

int FindChannelIndex(const ConfigTables& tables, int channelNumber) {
    // Channel numbers are 0..255: any other number matches no record. The last match wins.
    if (channelNumber < 0 || channelNumber > 255) return -1;
    const auto wanted = static_cast<std::uint8_t>(channelNumber);
    int found = -1;
    // The loop runs to the end so a later duplicate replaces an earlier one: 7, 3, 7 gives index 2
    // for 7.
    for (std::size_t i = 0; i < tables.ChannelTable.size(); ++i) {
        if (tables.ChannelTable[i].ChannelNumber == wanted) found = static_cast<int>(i);
    }
    return found;
}

int DisplayTypeFromName(std::string_view name) {
    for (std::size_t code = 0; code < kDisplayTypeNames.size(); ++code) {
        if (kDisplayTypeNames[code] == name) return static_cast<int>(code);
    }
    // Also the code of "Leave Blank", so callers cannot tell the two apart.
    return 0;
}

std::string_view DisplayTypeName(int code) {
    if (code < 0 || code >= kDisplayTypeCount) return {};
    return kDisplayTypeNames[static_cast<std::size_t>(code)];
}

}  // namespace config
