// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's live plot: the values the monitor reads, judged as they come over a real
// pseudo-terminal, the accepted ones kept for the last 60 s and drawn following the newest, and
// a strip that marks where bytes were skipped and samples rejected.

#include "live_ui/liveplotwindow.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

#include "channels/channellist.h"
#include "config/tables.h"
#include "engineering/channels.h"
#include "live/encoder.h"
#include "live/port/messagebox.h"
#include "live/port/portselection.h"
#include "live_ui/bytesource.h"
#include "live_ui/monitordisplay.h"
#include "plot/plotview.h"
#include "plot/qualitystrip.h"
#include "session/capture.h"
#include "testsupport/memorysink.h"
#include "testsupport/ptypair.h"

namespace monitor {
namespace {

using live::Quantity;
constexpr auto kChannel2 = static_cast<Quantity>(static_cast<int>(Quantity::Channel1) + 1);

TEST(LivePlot, ShownValueIsWhatTheMonitorShows) {
    MonitorState state;
    state.analogue[0] = 4.5;
    state.analogueShown[0] = true;
    state.values[static_cast<std::size_t>(SlotOf(Quantity::Speed))] = 31.25f;
    state.slotReceived[static_cast<std::size_t>(SlotOf(Quantity::Speed))] = true;
    state.gps.LastLongitude = 13.123456789;
    state.slotReceived[static_cast<std::size_t>(SlotOf(Quantity::Longitude))] = true;
    const struct {
        Quantity quantity;
        bool slotsShown;
        bool shown;
        double value;
    } cases[] = {
        {Quantity::Channel1, false, true, 4.5},  // analogue labels show on their own
        {kChannel2, true, false, 0.0},           // "n/a" until its first message
        {Quantity::Speed, false, false, 0.0},    // slots show nothing before the first tick
        {Quantity::Speed, true, true, 31.25},
        {Quantity::Longitude, true, true, 13.123456789},  // the double received, not a float
        // The label shows 0.000 for a message that never came; the plot shows nothing.
        {Quantity::LateralAcceleration, true, false, 0.0},
        {Quantity::Frequency1, true, false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(live::QuantityLabel(c.quantity));
        state.slotsShown = c.slotsShown;
        double value = -1.0;
        EXPECT_EQ(ShownValue(state, c.quantity, value), c.shown);
        if (c.shown) {
            EXPECT_EQ(value, c.value);
        }
    }
}

live::ByteVector analogue(double volts) {
    live::ByteVector bytes;
    live::EncodeAnalogue(bytes, live::AnalogueTypeCode(1), volts);  // Channel 1
    return bytes;
}

TEST(LivePlot, KeepsTheLastMinuteAndFollowsIt) {
    LivePlotWindow window;
    window.show();
    const plot::PlotView& plots = *window.plotView();
    ASSERT_EQ(plots.paneCount(), 1);  // Channel 1, for a sensor being wired
    EXPECT_TRUE(window.channelList()->isChecked(QStringLiteral("Channel 1 [V]")));
    for (int i = 0; i <= 1800; ++i) {  // 180 s at 10 reads a second
        window.feed(analogue(2.5 + 2.0 * std::sin(i / 20.0)), i / 10.0);
    }
    window.feed({}, 181.0);  // the last sample has waited its longest
    const plot::Samples samples = window.buffer(Quantity::Channel1).samples();
    ASSERT_GT(samples.size(), 600u);
    EXPECT_LE(samples.size(), 1202u);    // at most twice the minute
    EXPECT_EQ(samples.t.back(), 180.0);  // a message at the end of its read: the read's time
    EXPECT_LE(samples.t.front(), 120.0);
    EXPECT_EQ(window.buffer(kChannel2).samples().size(), 0u);
    EXPECT_DOUBLE_EQ(plots.viewEnd(), 180.0);
    EXPECT_DOUBLE_EQ(plots.viewStart(), 120.0);
    EXPECT_EQ(window.rejectedSamples(), 0u);
}

// A lone spike and a value out of range are left out of the plot; the strip marks them, and
// the bytes of noise, with their counts on hover.
TEST(LivePlot, RejectedSamplesAreMarkedNotPlotted) {
    LivePlotWindow window;
    window.resize(800, 400);
    window.show();
    for (int i = 0; i <= 100; ++i) {  // 10 s at 10 reads a second
        double volts = 1.0;
        if (i == 40) volts = 9.0;   // a lone spike
        if (i == 60) volts = 40.0;  // beyond any input
        live::ByteVector bytes = analogue(volts);
        if (i == 80) bytes.insert(bytes.begin(), {0xFF, 0xFF, 0xFF});  // noise
        window.feed(bytes, i / 10.0);
    }
    window.feed({}, 11.0);
    const plot::Samples samples = window.buffer(Quantity::Channel1).samples();
    EXPECT_EQ(samples.size(), 99u);
    for (const double v : samples.v) EXPECT_EQ(v, 1.0);
    EXPECT_EQ(window.rejectedSamples(), 2u);
    EXPECT_EQ(window.skippedBytes(), 3u);

    plot::QualityStrip& strip = *window.qualityStrip();
    EXPECT_TRUE(strip.isVisible());
    const std::vector<plot::StripMark> marks = strip.marks();
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].rejectedSamples, 1u);
    EXPECT_LE(marks[0].start, 4.0);
    EXPECT_GE(marks[0].end, 4.0);
    EXPECT_EQ(marks[1].rejectedSamples, 1u);
    EXPECT_EQ(marks[2].skippedBytes, 3u);
    const QString text = strip.textAt(static_cast<int>(
        window.plotView()->xOf(0.5 * (marks[2].start + marks[2].end)) +
        window.plotView()->mapTo(&window, QPoint()).x() - strip.mapTo(&window, QPoint()).x()));
    EXPECT_TRUE(text.startsWith(QStringLiteral("3 bytes skipped, 0:0"))) << text.toStdString();
}

// With the display unit's channels, the plot offers each as the polynomial of what the monitor
// shows for its input (GPS speed in km/h); the lap time, derived from the beacon, is left out.
TEST(LivePlot, DisplayUnitChannelsInTheCarsUnits) {
    const auto record = [](std::uint8_t number, const char* name, const char* units,
                           std::array<double, 4> poly) {
        config::ChannelRecord r;
        r.ChannelNumber = number;
        r.ChannelName = name;
        r.ChannelUnits = units;
        r.PolyCoeffs = poly;
        return r;
    };
    const std::vector<config::ChannelRecord> records = {
        record(29, "Oil Pres", "Bar", {0, 0, 2.5, -1.25}),  // Channel 1 [V]
        record(3, "Speed", "KPH", {0, 0, 1, 0}),
        record(10, "Lap Time", "S", {0, 0, 1, 0}),
    };
    LivePlotWindow window;
    window.addEngineeringChannels(engineering::MakeChannelSet(records));
    EXPECT_EQ(window.channelSource(QStringLiteral("Lap Time [S]")), nullptr);
    const plot::SampleSource* oil = window.channelSource(QStringLiteral("Oil Pres [Bar]"));
    const plot::SampleSource* speed = window.channelSource(QStringLiteral("Speed [KPH]"));
    ASSERT_NE(oil, nullptr);
    ASSERT_NE(speed, nullptr);
    EXPECT_TRUE(window.channelList()->visibleIds().contains(QStringLiteral("Oil Pres [Bar]")));
    // The list made again with these channels still ticks what the panes show.
    EXPECT_TRUE(window.channelList()->isChecked(QStringLiteral("Channel 1 [V]")));
    EXPECT_FALSE(window.channelList()->isChecked(QStringLiteral("Oil Pres [Bar]")));

    window.feed({}, 0.0);  // nothing read yet: no sample
    EXPECT_EQ(oil->samples().size(), 0u);
    live::ByteVector bytes = analogue(2.0);
    live::EncodeGpsSpeed(bytes, 10.0, 0.5);
    window.feed(bytes, 1.0);
    window.feed({}, 2.0);  // alone of their types: judged once they have waited their longest
    ASSERT_EQ(oil->samples().size(), 1u);
    EXPECT_DOUBLE_EQ(oil->samples().v[0], 3.75);  // 2.5 x 2.0 - 1.25
    ASSERT_EQ(speed->samples().size(), 1u);
    EXPECT_NEAR(speed->samples().v[0], 36.0, 1e-4);  // 10 m/s in km/h
}

class LivePlotOnMonitor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_pty = std::make_unique<live::testing::PtyPair>(m_dir.filePath("ttyUSB0"));
        live::SelectedPortNumber = 1;
        live::SelectedPortSpeed = QStringLiteral("115200");
    }
    QTemporaryDir m_dir;
    std::unique_ptr<live::testing::PtyPair> m_pty;
    live::ScopedMessageBoxHandler m_boxes{[](QWidget*, const QString&, const QString&) {}};
};

TEST_F(LivePlotOnMonitor, CtrlPOpensThePlotFedWithTheMonitorsBytes) {
    MonitorDisplay display(live::SerialPortMap({{m_pty->path(), "test unit"}}));
    QAction* action = AttachLivePlot(&display);
    ASSERT_TRUE(display.Load());
    display.findChild<QTimer*>("Timer1")->stop();
    EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    EXPECT_TRUE(display.actions().contains(action));
    EXPECT_EQ(display.contextMenuPolicy(), Qt::ActionsContextMenu);

    // Values that come before the plot is first opened are in it when it opens.
    live::ByteVector stream;
    live::EncodeAnalogue(stream, 27, 2.5);  // Channel 1
    live::EncodeGpsSpeed(stream, 20.0, 0.5);
    while (stream.size() < 100) live::EncodeBlock(stream, live::ByteVector(20, 0x19));
    m_pty->write(stream);
    QElapsedTimer clock;
    clock.start();
    while (display.bytesWaiting() < static_cast<qint64>(stream.size()) && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(2);
    }
    display.refreshTick();

    action->trigger();
    auto* window = display.findChild<LivePlotWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    action->trigger();  // raises the same window
    EXPECT_EQ(display.findChildren<LivePlotWindow*>().size(), 1);

    // Alone of their types, the two wait their longest to be judged, then come on a quiet
    // line too.
    clock.restart();
    while (window->buffer(Quantity::Speed).samples().size() == 0 && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(2);
    }
    const plot::Samples channel1 = window->buffer(Quantity::Channel1).samples();
    ASSERT_EQ(channel1.size(), 1u);
    // The values as read.
    EXPECT_EQ(channel1.v[0], 2.5);
    ASSERT_EQ(window->buffer(Quantity::Speed).samples().size(), 1u);
    EXPECT_NEAR(window->buffer(Quantity::Speed).samples().v[0], 20.0, 1e-4);
    // Its label shows 0.000, but no message of it came: nothing to plot.
    EXPECT_EQ(window->buffer(Quantity::LateralAcceleration).samples().size(), 0u);
}

// During a replay the time axis is the session's: a capture read at 100 s and 101.5 s from its
// start is plotted at 100 s and 101.5 s (cut to a 2 s pause at first), not at the wall-clock
// seconds of the replay.
TEST(LivePlot, AReplayIsPlottedAtTheSessionsTime) {
    session::testing::MemorySink sink;
    session::CaptureWriter writer(sink);
    ASSERT_TRUE(writer.start({0, 115200, "/dev/ttyUSB0"}));
    const auto reading = [](double volts) {
        live::ByteVector bytes;
        while (bytes.size() < 100) live::EncodeAnalogue(bytes, 27, volts);
        return bytes;
    };
    ASSERT_TRUE(writer.appendAt(0, reading(1.0)));
    ASSERT_TRUE(writer.appendAt(100000000, reading(2.0)));
    ASSERT_TRUE(writer.appendAt(101500000, reading(3.0)));
    QString error;
    std::unique_ptr<ReplaySource> replay =
        ReplaySource::fromBytes(sink.data, QStringLiteral("a.k2cap"), 10.0, error);
    ASSERT_TRUE(replay) << error.toStdString();
    MonitorDisplay display(live::SerialPortMap(QList<live::SerialDevice>{}));
    AttachLivePlot(&display);
    auto* window = display.findChild<LivePlotWindow*>();
    ASSERT_NE(window, nullptr);
    display.Replay(std::move(replay));
    QElapsedTimer clock;
    clock.start();
    while (!display.sourceEnded() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(2);
    }
    ASSERT_TRUE(display.sourceEnded());
    const plot::Samples samples = window->buffer(Quantity::Channel1).samples();
    // The first reading left the minute shown; each of the others is spread over the quarter
    // second before its read.
    ASSERT_GT(samples.size(), 10u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double read = samples.v[i] == 2.0 ? 100.0 : 101.5;
        EXPECT_NE(samples.v[i], 1.0);
        EXPECT_LE(samples.t[i], read);
        EXPECT_GE(samples.t[i], read - session::kSpreadSeconds);
    }
    EXPECT_GE(samples.t.back(), 101.5 - session::kSpreadSeconds);
}

}  // namespace
}  // namespace monitor
