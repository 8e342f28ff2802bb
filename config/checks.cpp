// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/checks.h"

#include "config/conversions.h"

namespace config {

namespace {

// Forces the fields of channel and display records into fixed limits, changing the tables in place
// and returning no sign of what was changed. Channel records are checked on their own, while
// display slots are matched against the channel table by number. The channel pass leaves
// ChannelNumber alone, so it cannot break a slot's reference.
constexpr double kValueLimit = 100000.0;
constexpr int kMaxDecimalPlaces = 5;
constexpr int kNameLength = 8;
constexpr int kShortTextLength = 3;

}  // namespace

void CheckAllChannels(ConfigTables& tables) {
    for (std::size_t i = 0; i < tables.ChannelTable.size(); ++i) {
        CheckChannel(tables, static_cast<int>(i));
    }
    for (std::size_t i = 0; i < tables.DisplayTable.size(); ++i) {
        CheckDisplay(tables, static_cast<int>(i));
    }
}

void CheckChannel(ConfigTables& tables, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= tables.ChannelTable.size()) return;
    ChannelRecord& record = tables.ChannelTable[static_cast<std::size_t>(index)];
    FilterText(record.ChannelName, kNameLength);
    FilterText(record.ChannelAbbreviation, kShortTextLength);
    FilterText(record.ChannelUnits, kShortTextLength);
    record.DecimalPlaces = static_cast<std::int32_t>(
        ClampValue(0.0, static_cast<double>(record.DecimalPlaces), kMaxDecimalPlaces));
    record.LowAlarm = ClampValue(-kValueLimit, record.LowAlarm, kValueLimit);
    record.HighAlarm = ClampValue(-kValueLimit, record.HighAlarm, kValueLimit);
    // Compared after clamping: 200000 and 150000 both become 100000 and stay, as equal alarms are
    // allowed. A low of 50 with a high of 20 resets both.
    if (record.LowAlarm > record.HighAlarm) {
        record.LowAlarm = 0.0;
        record.HighAlarm = 0.0;
    }
    for (double& coefficient : record.PolyCoeffs) {
        coefficient = ClampValue(-kValueLimit, coefficient, kValueLimit);
    }
}

void CheckDisplay(ConfigTables& tables, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= tables.DisplayTable.size()) return;
    DisplayRecord& record = tables.DisplayTable[static_cast<std::size_t>(index)];
    for (DisplaySlot& slot : record.Slots) {
        // The test relies on the order of the types, so one placed after TimeGmt would be reset
        // here.
        if (slot.Type > TimeGmt) slot.Type = ShortVariable;
        // Without any channel record there is no fallback channel; the slot is left alone.
        if (FindChannelIndex(tables, slot.ChannelNumber) < 0 && !tables.ChannelTable.empty()) {
            slot.ChannelNumber = tables.ChannelTable.front().ChannelNumber;
        }
    }
}

}  // namespace config
