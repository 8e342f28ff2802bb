// SPDX-License-Identifier: GPL-3.0-or-later
// A page filled with channel values: each slot finds its channel by number (the last of that
// number), shows the value rounded to the channel's places as the channels hold them now, and
// keeps its placeholder when no channel of its number has values.
#include "unitdisplay/unitvalues.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dashpreview/dotmatrixlabel.h"
#include "testsupport/oilpressure.h"

namespace {

TEST(UnitValues, SlotsFindTheirChannelsAndTheirPlacesAsTheChannelsHoldThem) {
    config::ChannelRecord oil = testsupport::OilPressureChannel();
    oil.PolyCoeffs = {0, 0, 1, 0};  // the value as it comes
    config::ChannelRecord water = oil;
    water.ChannelNumber = 30;
    water.ChannelName = "Water";
    water.ChannelAbbreviation = "WT ";
    dashpreview::UnitConfiguration unit;
    unit.variant = config::ToolVariant::Dashboard;
    unit.tables.ChannelTable = {oil, water};
    config::DisplayRecord page;
    page.Slots[1] = {29, config::ShortVariable};
    page.Slots[3] = {30, config::ShortVariable};
    unit.tables.DisplayTable = {config::DisplayRecord{}, page};

    const engineering::ChannelSet set = engineering::MakeChannelSet(unit.tables.ChannelTable);
    std::vector<engineering::Channel> channels = set.channels;
    ASSERT_EQ(channels.size(), 2U);
    engineering::Channel duplicate = channels[0];  // a later record of number 29 wins
    duplicate.highAlarm = 3;
    channels.push_back(duplicate);

    struct Case {
        int decimals;  // of the last channel 29
        bool water;    // channel 30 among the channels
        double value;  // of every channel
        const char* upper;
        const char* marks;
    };
    const Case cases[] = {
        {1, true, 3.14159, "OP    3.1 WT    3.1 ", "!!!!!!!!!!"},
        {3, true, 3.14159, "OP  3.142 WT    3.1 ", "!!!!!!!!!!"},
        {0, false, 2.7, "OP      3 WT  000.0 ", ""},
        {2, true, NAN, "OP  ----- WT  ----- ", ""},
    };
    dashpreview::UnitScreen screen(unit.variant);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upper);
        channels.back().decimals = c.decimals;
        std::vector<engineering::Channel> shown = channels;
        if (!c.water) shown.erase(shown.begin() + 1);
        const std::vector<double> values(shown.size(), c.value);
        unitdisplay::ShowUnit(screen, unit, 1, shown, &values);
        EXPECT_EQ(screen.controls().DisplayLbl[0]->text(), QLatin1String(c.upper));
        EXPECT_EQ(screen.controls().DisplayLbl[0]->marks().trimmed(), QLatin1String(c.marks));
    }
    // A page out of range shows blanks, with or without values.
    const std::vector<double> values(channels.size(), 1.0);
    unitdisplay::ShowUnit(screen, unit, 7, channels, &values);
    EXPECT_EQ(screen.controls().DisplayLbl[0]->text().trimmed(), QString());
}

}  // namespace
