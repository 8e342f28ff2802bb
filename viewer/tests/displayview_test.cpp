// SPDX-License-Identifier: GPL-3.0-or-later
// The Display view's values: a page drawn at a cursor shows each slot's channel as the unit
// would, from the channel's last sample at or before the cursor, rounded to its places.
#include "viewer/displayview.h"

#include <gtest/gtest.h>

#include "dashpreview/dotmatrixlabel.h"
#include "session/tests/teststream.h"
#include "testsupport/oilpressure.h"

namespace {

TEST(DisplayView, APageAtTheCursorShowsTheLastSampleRoundedAsTheUnitWould) {
    // Oil pressure on analogue input 1: 2.5 bar per volt less 1.25, alarms 1.5 and 8, 1 place.
    dashpreview::UnitConfiguration unit;
    unit.variant = config::ToolVariant::Quadrant;
    unit.tables.ChannelTable = {testsupport::OilPressureChannel()};
    config::DisplayRecord page;
    page.Slots[1] = {29, config::ShortVariable};
    page.Slots[3] = {29, config::ShortBargraph};
    page.Slots[0] = {29, config::LongVariable};
    unit.tables.DisplayTable = {page, {}, {}, {}};

    sessiontest::StreamWriter w;
    w.analogue(1000, 1, 1.5);    // 2.5 bar
    w.analogue(20000, 1, 1.54);  // 2.6 bar
    w.analogue(40000, 1, 3.9);   // 8.5 bar: beyond the high alarm
    session::SessionBuilder builder;
    builder.checkPlausibility(false);  // three samples far apart, each one chosen
    builder.feed(w.bytes());
    const session::Session s = builder.finish();
    const engineering::EvaluatedSet set =
        engineering::EvaluateAll(s, engineering::MakeChannelSet(unit.tables.ChannelTable));
    const engineering::Series& series = set.series.at(0);
    ASSERT_EQ(series.time.size(), 3U);

    struct Case {
        double at;
        const char* upper;
        const char* lower;
        const char* marks;
    };
    const Case cases[] = {
        {series.time[0] - 0.01, "OP  ----- OP        ", "OIL PRES  -----  BAR", ""},
        {series.time[0], "OP    2.5 OP  $     ", "OIL PRES    2.5  BAR", ""},
        {(series.time[1] + series.time[2]) / 2, "OP    2.6 OP  $     ", "OIL PRES    2.6  BAR", ""},
        {series.time[2] + 1, "OP    8.5 OP  $$$$$ ", "OIL PRES    8.5  BAR",
         "!!!!!!!!!!!!!!!!!!!!"},
    };
    dashpreview::UnitScreen screen(unit.variant);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        viewer::ShowUnitAt(screen, unit, 0, &set, c.at);
        EXPECT_EQ(screen.controls().DisplayLbl[2]->text(), QLatin1String(c.upper));
        EXPECT_EQ(screen.controls().DisplayLbl[3]->text(), QLatin1String(c.lower));
        EXPECT_EQ(screen.controls().DisplayLbl[2]->marks().trimmed(), QLatin1String(c.marks));
    }
    // Without a session the page shows its placeholders, as the configuration tool does.
    viewer::ShowUnitAt(screen, unit, 0, nullptr, 0);
    EXPECT_EQ(screen.controls().DisplayLbl[2]->text(), QLatin1String("OP  000.0 OP  $$$$$ "));
}

}  // namespace
