// SPDX-License-Identifier: GPL-3.0-or-later
// The channel list of the command line, and channels on plot panes: shown once, moved between
// panes, and an emptied pane removed.

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "channels/channellist.h"
#include "channels/channels.h"
#include "plot/plotview.h"

namespace {

TEST(Channels, SplitChannelListAsACsvHeaderWritesNames) {
    struct Case {
        const char* text;
        QStringList ids;
    };
    const Case cases[] = {
        {" Speed [m/s],Channel 1 [V] ,,", {"Speed [m/s]", "Channel 1 [V]"}},
        {"", {}},
        // Quoted names may hold commas and doubled quotes, as the CSV header writes them.
        {R"( "Temp, Oil [C]" ,Speed [m/s],"A ""b"" [V]")",
         {"Temp, Oil [C]", "Speed [m/s]", R"(A "b" [V])"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(channels::SplitChannelList(QString::fromUtf8(c.text)), c.ids);
    }
}

TEST(Channels, ShowMovesAChannelAndHideRemovesTheEmptiedPane) {
    plot::PlotView view;
    const auto spec = [](live::Quantity quantity) {
        return channels::QuantityChannel(quantity, std::make_shared<plot::SampleBuffer>());
    };
    const channels::ChannelSpec speed = spec(live::Quantity::Speed);
    const channels::ChannelSpec volts = spec(live::Quantity::Channel1);
    EXPECT_EQ(speed.id, QStringLiteral("Speed [m/s]"));

    EXPECT_EQ(channels::ShowChannel(view, speed, 0), 0);
    EXPECT_EQ(channels::ShowChannel(view, volts, view.paneCount()), 1);
    EXPECT_EQ(channels::ShowChannel(view, volts, 1), 1);  // already there: nothing changes
    EXPECT_EQ(view.paneCount(), 2);
    // Moved onto the first pane: its own pane, left empty, goes.
    EXPECT_EQ(channels::ShowChannel(view, volts, 0), 0);
    EXPECT_EQ(view.paneCount(), 1);
    EXPECT_EQ(channels::ShownChannels(view), std::vector<QStringList>({{speed.id, volts.id}}));
    // Moved from the first pane to a new one below: the first pane keeps Speed.
    EXPECT_EQ(channels::ShowChannel(view, speed, view.paneCount()), 1);
    EXPECT_EQ(channels::PaneOfChannel(view, speed.id), 1);
    EXPECT_EQ(channels::PaneOfChannel(view, volts.id), 0);

    EXPECT_TRUE(channels::HideChannel(view, volts.id));
    EXPECT_FALSE(channels::HideChannel(view, volts.id));
    EXPECT_EQ(view.paneCount(), 1);
    EXPECT_EQ(channels::PaneOfChannel(view, speed.id), 0);
    EXPECT_EQ(channels::PaneOfChannel(view, volts.id), -1);
}

// The clear button is made only once the filter has text, and then clears it as ever.
TEST(ChannelList, ClearButtonComesWithTheFirstTextAndClearsTheFilter) {
    channels::ChannelList list;
    std::vector<channels::ChannelSpec> specs;
    for (const auto quantity : {live::Quantity::Speed, live::Quantity::Channel1}) {
        specs.push_back(
            channels::QuantityChannel(quantity, std::make_shared<plot::SampleBuffer>()));
        specs.back().samples = 1;
    }
    list.setChannels(specs);
    QLineEdit* filter = list.filterBox();
    EXPECT_FALSE(filter->isClearButtonEnabled());

    QTest::keyClicks(filter, QStringLiteral("speed"));
    EXPECT_TRUE(filter->isClearButtonEnabled());
    EXPECT_EQ(list.visibleIds(), QStringList{specs[0].id});
    list.show();  // the clear button is a tool button over the filter's right end
    auto* clear = filter->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_EQ(list.visibleIds().size(), 2);
}

}  // namespace
