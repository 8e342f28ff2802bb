// SPDX-License-Identifier: GPL-3.0-or-later
// The display unit's channels in the window offscreen: a channel CSV opened over a capture of the
// simulated unit, a value at the cursor against the polynomial worked by hand, the alarms dock,
// the wide CSV's engineering columns, another session opened, and a damaged file refused.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "channels/channels.h"
#include "fixtures.h"
#include "plot/decimate.h"
#include "plot/plotview.h"
#include "plot/series.h"
#include "viewer/engineeringviews.h"
#include "viewer/readoutpanel.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace {

using viewer_test::SimFiles;

// Channel 1 through a cubic; GPS speed in km/h with alarms at 10 and 50 km/h; a number with no
// input in the stream.
constexpr const char* kChannels =
    "29,Analogue input 1,V,a cubic,Cubic,CUB,X,2,-100000,100000,0.5,-1,2,-3\n"
    "3,GPS speed,km/h,speed,Speed,SPD,KPH,1,10,50,0,0,1,0\n"
    "4,GPS heading,deg,heading,Heading,HDG,DEG,0,-100000,100000,0,0,1,0\n";

const QString kCubic = QStringLiteral("Cubic [X]");
const QString kSpeedKph = QStringLiteral("Speed [KPH]");

class EngineeringViewsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("DashToolsTest"));
        QCoreApplication::setApplicationName(QStringLiteral("Ketra2ViewerEngineeringTest"));
        QSettings().clear();
        ASSERT_TRUE(m_dir.isValid());
        m_csv = viewer_test::WriteBytes(m_dir, QStringLiteral("car.csv"), kChannels);
        ASSERT_FALSE(m_csv.isEmpty());
    }

    QTemporaryDir m_dir;
    QString m_csv;
};

TEST_F(EngineeringViewsTest, ValuesAlarmsAndExportOverASession) {
    viewer::ViewerWindow window;
    window.show();
    ASSERT_TRUE(viewer_test::OpenAndWait(window, SimFiles().capture));
    viewer::EngineeringViews& views = *window.engineering();
    QString error;
    ASSERT_TRUE(views.openConfiguration(m_csv, &error)) << error.toStdString();

    const channels::ChannelSpec* cubic = window.document().channel(kCubic);
    ASSERT_NE(cubic, nullptr);
    EXPECT_EQ(cubic->group, QStringLiteral("Display unit channels"));
    EXPECT_EQ(cubic->caption, QStringLiteral("Cubic"));
    EXPECT_EQ(cubic->unit, QStringLiteral("X"));
    EXPECT_EQ(cubic->decimals, 2);
    EXPECT_GT(cubic->samples, 100u);
    EXPECT_EQ(window.document().channel(QStringLiteral("Heading [DEG]")), nullptr);
    const channels::ChannelSpec* speed = window.document().channel(kSpeedKph);
    ASSERT_NE(speed, nullptr);
    ASSERT_EQ(speed->alarms.size(), 2u);  // at or above 50, at or below 10
    EXPECT_EQ(speed->alarms[0].from, 50.0);
    EXPECT_EQ(speed->alarms[1].to, 10.0);

    // The value at the cursor: 0.5 x^3 - x^2 + 2 x - 3 of Channel 1's volts there.
    ASSERT_TRUE(window.showChannel(kCubic));
    const session::SeriesView volts = window.document().session()->series(live::Quantity::Channel1);
    const double t = 100.0;
    const auto index = volts.indexAt(t);
    ASSERT_GE(index, 0);
    const double x = volts.value(static_cast<std::size_t>(index));
    const double expected = 0.5 * x * x * x - x * x + 2.0 * x - 3.0;
    window.document().setCursorTime(t);
    EXPECT_EQ(window.readoutPanel()->valueText(kCubic), QString::number(expected, 'f', 2));
    const plot::Samples samples = cubic->source->samples();
    double atCursor = 0.0;
    ASSERT_TRUE(plot::ValueAt(samples.t, samples.v, t, atCursor));
    EXPECT_NEAR(atCursor, expected, 1e-9);
    // The bands reach the plot.
    ASSERT_TRUE(window.showChannel(kSpeedKph));
    const int pane = channels::PaneOfChannel(*window.plotView(), kSpeedKph);
    ASSERT_GE(pane, 0);
    bool banded = false;
    for (const plot::Channel& shown : window.plotView()->channels(pane)) {
        if (shown.id == kSpeedKph) banded = shown.alarms.size() == 2;
    }
    EXPECT_TRUE(banded);

    // The alarms dock: the speed's crossings counted per lap, laps in order, as many as the
    // crossings of its series; a row moves the cursor to its lap's first crossing.
    QTableWidget& table = *views.alarmTable();
    ASSERT_GE(table.rowCount(), 1);
    const engineering::EvaluatedSet& set = *views.evaluated();
    const std::vector<engineering::AlarmCrossing> crossings =
        engineering::AlarmCrossings(set.series.at(1), 50.0, 10.0, window.document().session());
    int counted = 0;
    int highs = 0;
    int lastLap = -1;
    for (int row = 0; row < table.rowCount(); ++row) {
        EXPECT_EQ(table.item(row, 0)->text(), kSpeedKph);
        const int lap = table.item(row, 1)->text().toInt();
        EXPECT_GT(lap, lastLap);
        lastLap = lap;
        highs += table.item(row, 2)->text().toInt();
        counted += table.item(row, 2)->text().toInt() + table.item(row, 3)->text().toInt();
    }
    EXPECT_GT(highs, 0);
    EXPECT_EQ(counted, static_cast<int>(crossings.size()));
    const double rowTime = table.item(0, 4)->data(Qt::UserRole).toDouble();
    EXPECT_EQ(rowTime, crossings.front().time);
    emit table.cellClicked(0, 0);
    EXPECT_EQ(window.document().cursorTime(), rowTime);
    EXPECT_EQ(table.item(0, 4)->text(), QString::number(rowTime, 'f', 3));

    // The wide CSV: the engineering columns after the others, full values.
    QSignalSpy exported(&window, &viewer::ViewerWindow::exportFinished);
    const QString csv = m_dir.filePath(QStringLiteral("wide.csv"));
    viewer::CsvRequest request;
    request.rate = 1.0;
    ASSERT_TRUE(window.exportCsv(csv, request, false));
    ASSERT_TRUE(exported.wait(10000));
    ASSERT_TRUE(exported.first().at(0).toBool()) << exported.first().at(1).toString().toStdString();
    const QList<QByteArray> lines = viewer_test::ReadAll(csv).split('\n');
    ASSERT_GT(lines.size(), 100);
    EXPECT_TRUE(lines[0].endsWith(",Cubic [X],Speed [KPH]")) << lines[0].toStdString();
    // Only the columns shown, when asked.
    exported.clear();
    ASSERT_TRUE(window.exportCsv(csv, request, true));
    ASSERT_TRUE(exported.wait(10000));
    const QByteArray shownHeader = viewer_test::ReadAll(csv).split('\n').first();
    EXPECT_TRUE(shownHeader.endsWith(",Cubic [X],Speed [KPH]")) << shownHeader.toStdString();
    EXPECT_LT(shownHeader.size(), lines[0].size());
    // Only the display unit's channels shown: only their columns.
    for (const live::QuantityInfo& info : live::Quantities()) {
        const QString id = channels::QuantityId(info.quantity);
        if (const int at = channels::PaneOfChannel(*window.plotView(), id); at >= 0)
            window.plotView()->removeChannel(at, id);
    }
    exported.clear();
    ASSERT_TRUE(window.exportCsv(csv, request, true));
    ASSERT_TRUE(exported.wait(10000));
    EXPECT_EQ(viewer_test::ReadAll(csv).split('\n').first().toStdString(),
              "Time [s],Lap,Cubic [X],Speed [KPH]");

    // Another session: the channels evaluated over it.
    const auto before = views.evaluated();
    ASSERT_TRUE(viewer_test::OpenAndWait(window, SimFiles().raw));
    ASSERT_NE(views.evaluated(), nullptr);
    EXPECT_NE(views.evaluated(), before);
    ASSERT_NE(window.document().channel(kCubic), nullptr);
    EXPECT_GT(window.document().channel(kCubic)->samples, 100u);
    EXPECT_GE(table.rowCount(), 1);
}

TEST_F(EngineeringViewsTest, ADamagedConfigurationIsNamedAndChangesNothing) {
    viewer::ViewerWindow window;
    window.show();
    ASSERT_TRUE(viewer_test::OpenAndWait(window, SimFiles().capture));
    ASSERT_TRUE(window.engineering()->openConfiguration(m_csv));
    const std::size_t channels = window.document().channels().size();
    const int rows = window.engineering()->alarmTable()->rowCount();

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"broken.dat", QByteArray(300, '\x5a')},
        {"empty.csv", QByteArray("a,b,c\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = viewer_test::WriteBytes(m_dir, QString::fromLatin1(c.name), c.bytes);
        QString error;
        EXPECT_FALSE(window.engineering()->openConfiguration(path, &error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.name))) << error.toStdString();
        const auto boxes = window.findChildren<QMessageBox*>();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.first()->text(), error);
        const QPointer<QMessageBox> box = boxes.first();
        box->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete box.data();  // null once deleted on close
        EXPECT_EQ(window.document().channels().size(), channels);
        EXPECT_EQ(window.engineering()->alarmTable()->rowCount(), rows);
        EXPECT_EQ(window.engineering()->configurationPath(), m_csv);
    }
    // A missing file too.
    QString error;
    EXPECT_FALSE(window.engineering()->openConfiguration(m_dir.filePath("none.dat"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("none.dat"))) << error.toStdString();
    if (const auto boxes = window.findChildren<QMessageBox*>(); !boxes.isEmpty()) {
        boxes.first()->accept();
    }

    // Another configuration replaces the channels of the first, on the plots too.
    ASSERT_TRUE(window.showChannel(kCubic));
    ASSERT_TRUE(window.showChannel(kSpeedKph));
    const QString other =
        viewer_test::WriteBytes(m_dir, QStringLiteral("other.csv"),
                                "3,GPS speed,km/h,speed,Speed,SPD,KPH,1,20,60,0,0,1,0\n");
    ASSERT_TRUE(window.engineering()->openConfiguration(other));
    EXPECT_EQ(window.document().channel(kCubic), nullptr);
    EXPECT_EQ(channels::PaneOfChannel(*window.plotView(), kCubic), -1);
    const int pane = channels::PaneOfChannel(*window.plotView(), kSpeedKph);
    ASSERT_GE(pane, 0);
    for (const plot::Channel& shown : window.plotView()->channels(pane)) {
        if (shown.id == kSpeedKph) {
            ASSERT_EQ(shown.alarms.size(), 2u);
            EXPECT_EQ(shown.alarms[0].from, 60.0);  // the new configuration's band
        }
    }
}

}  // namespace

namespace {

// At the window's default size the alarms dock shows every column whole: the widest names
// (8 characters and 3 of units) and values (large, with decimals) are not cut, and no column is
// pushed out of sight.
TEST_F(EngineeringViewsTest, AlarmColumnsFitTheirContentAtTheDefaultSize) {
    const QString wide = viewer_test::WriteBytes(
        m_dir, QStringLiteral("wide.csv"),
        "3,GPS speed,km/h,speed,WWheelSp,WSP,KPH,3,10000,100000,0,0,1000,0\n"
        "29,Analogue input 1,V,a cubic,Cubic,CUB,X,2,-100000,100000,0.5,-1,2,-3\n");
    viewer::ViewerWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(viewer_test::OpenAndWait(window, SimFiles().capture));
    ASSERT_TRUE(window.engineering()->openConfiguration(wide));
    QTest::qWait(100);  // the dock area laid out anew

    QTableWidget& table = *window.engineering()->alarmTable();
    ASSERT_TRUE(table.isVisible());
    ASSERT_GE(table.rowCount(), 2);
    EXPECT_EQ(table.item(0, 0)->text(), QStringLiteral("WWheelSp [KPH]"));
    const QHeaderView& header = *table.horizontalHeader();
    const QAbstractItemView& view = table;  // sizeHintForColumn is public here
    int used = 0;
    for (int column = 0; column < table.columnCount(); ++column) {
        SCOPED_TRACE(table.horizontalHeaderItem(column)->text().toStdString());
        const int needed = std::max(view.sizeHintForColumn(column), header.sectionSizeHint(column));
        EXPECT_GE(header.sectionSize(column), needed);
        used += needed;
    }
    EXPECT_LE(used, table.viewport()->width());
    EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
}

}  // namespace
