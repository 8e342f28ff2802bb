// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's Display window: the configuration's pages drawn with what the monitor shows, in
// both units, opened from the window's action and following its ticks.
#include "live_ui/displaywindow.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "config/configfile.h"
#include "dashpreview/dotmatrixlabel.h"
#include "live/encoder.h"
#include "live_ui/bytesource.h"
#include "live_ui/monitordisplay.h"
#include "session/capture.h"
#include "testsupport/memorysink.h"
#include "testsupport/oilpressure.h"
#include "unitdisplay/displaypanel.h"

namespace monitor {
namespace {

// Oil pressure on analogue input 1 (2.5 bar per volt less 1.25, one place, alarms 1.5 and 8)
// in the upper left slot, the GPS speed in km/h (no places) in the upper right one.
config::ConfigTables Tables(std::size_t pages) {
    const config::ChannelRecord oil = testsupport::OilPressureChannel();
    config::ChannelRecord speed;
    speed.ChannelNumber = 3;
    speed.ChannelName = "Speed";
    speed.ChannelAbbreviation = "SPD";
    speed.ChannelUnits = "KPH";
    speed.PolyCoeffs = {0, 0, 1, 0};
    speed.HighAlarm = 300;
    config::ConfigTables tables;
    tables.ChannelTable = {oil, speed};
    config::DisplayRecord page;
    page.Slots[1] = {29, config::ShortVariable};
    page.Slots[3] = {3, config::ShortVariable};
    tables.DisplayTable.assign(pages, page);
    return tables;
}

QString WriteConfiguration(const QTemporaryDir& dir, std::size_t pages) {
    config::ConfigTables tables = Tables(pages);
    config::Bytes image;
    config::BuildConfigFile(tables, image);
    const QString path = dir.filePath(QStringLiteral("car%1.dat").arg(pages));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
    return path;
}

// Plays `volts` on analogue input 1 and 20 m/s into a monitor window to the end.
void PlayInto(MonitorDisplay& display, double volts) {
    session::testing::MemorySink sink;
    session::CaptureWriter writer(sink);
    ASSERT_TRUE(writer.start({0, 115200, "/dev/ttyUSB0"}));
    live::ByteVector bytes;
    live::EncodeGpsSpeed(bytes, 20.0, 0.5);
    while (bytes.size() < 100) live::EncodeAnalogue(bytes, 27, volts);
    ASSERT_TRUE(writer.appendAt(0, bytes));
    QString error;
    std::unique_ptr<ReplaySource> replay =
        ReplaySource::fromBytes(sink.data, QStringLiteral("a.k2cap"), 10.0, error);
    ASSERT_TRUE(replay) << error.toStdString();
    display.Replay(std::move(replay));
    QElapsedTimer clock;
    clock.start();
    while (!display.sourceEnded() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(2);
    }
    ASSERT_TRUE(display.sourceEnded());
}

TEST(DisplayWindow, CtrlDShowsTheConfiguredPagesWithTheLiveValuesInBothUnits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        std::size_t pages;  // 4: the quadrant unit's file; 2: the dashboard display's
        int upperLabel;     // the label of the first page's upper line
        double volts;
        const char* upper;
        const char* marks;
    };
    const Case cases[] = {
        // 2.5 x 2.345 - 1.25 = 4.6125 bar: one place; 20 m/s is 72 km/h.
        {4, 2, 2.345, "OP    4.6 SPD    72 ", ""},
        {2, 0, 2.345, "OP    4.6 SPD    72 ", ""},
        // 2.5 x 4.1 - 1.25 = 9 bar, beyond the high alarm of 8: its slot is marked.
        {4, 2, 4.1, "OP    9.0 SPD    72 ", "!!!!!!!!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        const QString path = WriteConfiguration(dir, c.pages);
        const engineering::LoadResult loaded =
            engineering::LoadChannelFile(QFile::encodeName(path).toStdString());
        ASSERT_TRUE(loaded.ok) << loaded.error;
        MonitorDisplay display(live::SerialPortMap(QList<live::SerialDevice>{}));
        QAction* action = AttachDisplayWindow(
            &display, path, std::make_shared<const engineering::ChannelSet>(loaded.set));
        EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
        EXPECT_TRUE(display.actions().contains(action));
        EXPECT_EQ(display.contextMenuPolicy(), Qt::ActionsContextMenu);
        action->trigger();
        auto* window = display.findChild<DisplayWindow*>();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        const dashpreview::DotMatrixLabel* upper =
            window->panel()->screen()->controls().DisplayLbl[static_cast<std::size_t>(
                c.upperLabel)];
        // Before any value: dashes where a value will be.
        EXPECT_EQ(upper->text(), QLatin1String("OP  ----- SPD ----- "));

        PlayInto(display, c.volts);
        EXPECT_EQ(upper->text(), QLatin1String(c.upper));
        EXPECT_EQ(upper->marks().trimmed(), QLatin1String(c.marks));
        action->trigger();  // raises the same window
        EXPECT_EQ(display.findChildren<DisplayWindow*>().size(), 1);
    }
}

TEST(DisplayWindow, WithoutAConfigurationItSaysHowToGiveOne) {
    MonitorDisplay display(live::SerialPortMap(QList<live::SerialDevice>{}));
    AttachDisplayWindow(&display, {}, {})->trigger();
    auto* window = display.findChild<DisplayWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->panel()->screen(), nullptr);
    EXPECT_TRUE(window->panel()->note().contains(QLatin1String("--config")));
}

}  // namespace
}  // namespace monitor
