// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "config/checks.h"
#include "config/tables.h"

namespace config {
namespace {

// Checks channel lookup, display type names and the in-place repair of channel and display
// records, all on small tables built in memory. The repair tests put values outside their limits
// into a table, run a check on it and compare the result with the expected record. CheckChannel
// and CheckDisplay take a position in their table, while CheckAllChannels covers the channels and
// the display pages in one call. Display repairs also depend on the channel table, whose first
// record supplies the replacement for an unknown channel.
ChannelRecord channel(std::uint8_t number) {
    ChannelRecord record;
    record.ChannelNumber = number;
    return record;
}

TEST(FindChannelIndex, LastMatchWinsAndMissingIsMinusOne) {
    ConfigTables tables;
    EXPECT_EQ(FindChannelIndex(tables, 0), -1);  // empty table
    tables.ChannelTable = {channel(7), channel(3), channel(7), channel(255)};
    // Channel 7 stands at positions 0 and 2, and the later one is returned.
    EXPECT_EQ(FindChannelIndex(tables, 7), 2);
    EXPECT_EQ(FindChannelIndex(tables, 3), 1);
    EXPECT_EQ(FindChannelIndex(tables, 255), 3);
    EXPECT_EQ(FindChannelIndex(tables, 4), -1);
    // Outside 0..255 no channel can match (255 + 8 must not wrap onto channel 7).
    EXPECT_EQ(FindChannelIndex(tables, 263), -1);
    EXPECT_EQ(FindChannelIndex(tables, -1), -1);
}

// Names must match in case and spacing. Any other text gives 0, which is also the code of the
// first type, so a caller cannot tell an unknown name from that type by the result. In the other
// direction, a code outside the range gives an empty name.
TEST(DisplayTypeFromName, ExactNamesOnly) {
    for (int code = 0; code < kDisplayTypeCount; ++code) {
        EXPECT_EQ(DisplayTypeFromName(DisplayTypeName(code)), code);
    }
    EXPECT_EQ(DisplayTypeFromName("Long Bargraph"), 4);
    EXPECT_EQ(DisplayTypeFromName("Time (GMT)"), 6);
    EXPECT_EQ(DisplayTypeFromName("long bargraph"), 0);
    EXPECT_EQ(DisplayTypeFromName("Long Bargraph "), 0);
    EXPECT_EQ(DisplayTypeFromName(""), 0);
    EXPECT_EQ(DisplayTypeName(7), "");
    EXPECT_EQ(DisplayTypeName(-1), "");
}

TEST(CheckChannel, RepairsEveryFieldIntoRange) {
    struct Case {
        const char* what;
        ChannelRecord in;
        ChannelRecord expected;
    };
    // Arguments follow the order name, abbreviation, units, places, low, high, coefficients. The
    // remaining fields get the same values in input and expected records, so comparing whole
    // records also proves that the check leaves them alone.
    auto make = [](std::string name, std::string abbreviation, std::string units, int places,
                   double low, double high, std::array<double, 4> poly) {
        ChannelRecord r;
        r.ChannelName = std::move(name);
        r.ChannelAbbreviation = std::move(abbreviation);
        r.ChannelUnits = std::move(units);
        r.DecimalPlaces = places;
        r.LowAlarm = low;
        r.HighAlarm = high;
        r.PolyCoeffs = poly;
        r.ChannelNumber = 9;
        r.NativeInputName = " Analogue input 1 ";  // never touched, not even trimmed
        r.Comments = "a,b #";
        return r;
    };
    // Places end up in 0..5, alarms and coefficients in -100000..100000. A low alarm above the
    // high one sets both to 0, as with 50 and 20. The limits are applied before that comparison:
    // 150000 and 120000 both become 100000 and stay, whereas comparing first would have cleared
    // them.
    const Case cases[] = {
        {"texts filtered and padded", make("Oil Temp #1", " C ", "%", 3, 0, 0, {}),
         make("Oil Temp", "C  ", "   ", 3, 0, 0, {})},
        {"places 7", make("", "", "", 7, 0, 0, {}), make("        ", "   ", "   ", 5, 0, 0, {})},
        {"places -2", make("", "", "", -2, 0, 0, {}), make("        ", "   ", "   ", 0, 0, 0, {})},
        {"alarms out of order", make("", "", "", 0, 50, 20, {}),
         make("        ", "   ", "   ", 0, 0, 0, {})},
        {"equal alarms stay", make("", "", "", 0, 20, 20, {}),
         make("        ", "   ", "   ", 0, 20, 20, {})},
        {"alarms clamped", make("", "", "", 0, -200000, 300000, {}),
         make("        ", "   ", "   ", 0, -100000, 100000, {})},
        {"clamped first, then equal", make("", "", "", 0, 150000, 120000, {}),
         make("        ", "   ", "   ", 0, 100000, 100000, {})},
        {"coefficients", make("", "", "", 0, 0, 0, {1e6, -1e6, 12.5, -99999.5}),
         make("        ", "   ", "   ", 0, 0, 0, {100000, -100000, 12.5, -99999.5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigTables tables;
        tables.ChannelTable = {c.in};
        // The 0 is the position in the table; the record's channel number is 9.
        CheckChannel(tables, 0);
        EXPECT_EQ(tables.ChannelTable[0], c.expected);
        // Idempotent: a second run changes nothing.
        CheckAllChannels(tables);
        // Padding survives the second run because the filter keeps spaces and the texts already
        // have their full width.
        EXPECT_EQ(tables.ChannelTable[0], c.expected);
    }
}

TEST(CheckDisplay, TypesAndChannelsRepaired) {
    ConfigTables tables;
    // Channel 12 comes first, which makes it the replacement for unknown channels.
    tables.ChannelTable = {channel(12), channel(20)};
    DisplayRecord page;
    page.Slots[0] = {20, 7};             // type 7 becomes Short Variable
    page.Slots[1] = {200, LeaveBlank};   // unknown channel moves to the first channel
    page.Slots[2] = {20, LongBargraph};  // long types in right slots stay
    page.Slots[3] = {200, LongVariable};
    tables.DisplayTable = {page};
    // Type and channel are repaired independently: slot 0 keeps channel 20 while its type changes,
    // and slots 1 and 3 keep their types while channel 200 becomes 12.
    CheckAllChannels(tables);
    const DisplayRecord& repaired = tables.DisplayTable[0];
    EXPECT_EQ(repaired.Slots[0], (DisplaySlot{20, ShortVariable}));
    EXPECT_EQ(repaired.Slots[1], (DisplaySlot{12, LeaveBlank}));
    EXPECT_EQ(repaired.Slots[2], (DisplaySlot{20, LongBargraph}));
    EXPECT_EQ(repaired.Slots[3], (DisplaySlot{12, LongVariable}));
}

// Positions outside a table are ignored, and a page can be checked even when there is no channel
// to fall back on.
TEST(CheckDisplay, OutOfRangeIndicesAndEmptyChannelTableAreHarmless) {
    ConfigTables tables;
    DisplayRecord page;
    page.Slots[0] = {5, 9};
    tables.DisplayTable = {page};
    CheckDisplay(tables, 0);  // no fallback channel: the number stays, the type is repaired
    EXPECT_EQ(tables.DisplayTable[0].Slots[0], (DisplaySlot{5, ShortVariable}));
    // There is one page, so 1 lies just past the end and -1 before the start.
    CheckDisplay(tables, 1);
    CheckDisplay(tables, -1);
    CheckChannel(tables, 0);
    // The check must not add a record to an empty table.
    EXPECT_TRUE(tables.ChannelTable.empty());
}

}  // namespace
}  // namespace config
