// SPDX-License-Identifier: GPL-3.0-or-later
// Several sessions in one window, two cursors and the statistics tab, offscreen on captures of
// the simulated unit: File > Open adds a session beside the others, the lap table shows the laps
// of all of them, laps of two sessions are laid over each other by name; a second cursor reads
// out each channel's range; the statistics of each lap are the engineering module's and their
// CSV is what the tab shows.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFont>
#include <QListWidget>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <cmath>

#include "engineering/laps.h"
#include "fixtures.h"
#include "plot/plotview.h"
#include "trackviews/lapoverlayview.h"
#include "trackviews/laptable.h"
#include "viewer/circuitviews.h"
#include "viewer/opensessionsdock.h"
#include "viewer/readoutpanel.h"
#include "viewer/sessiondocument.h"
#include "viewer/statisticsview.h"
#include "viewer/viewerwindow.h"

namespace {

using viewer_test::OpenAndWait;
using viewer_test::SimFiles;

const QString kSpeed = QStringLiteral("Speed [m/s]");
const QString kChannel1 = QStringLiteral("Channel 1 [V]");

// A second capture of the simulated unit (another seed, so other lap times).
const QString& SecondCapture() {
    static const QString path = [] {
        const QString p = SimFiles().dir.filePath(QStringLiteral("other.k2cap"));
        const std::string error = sim::WriteRecording(
            QFile::encodeName(p).toStdString(), {12, viewer_test::kSeconds, 1700001000000000});
        return error.empty() ? p : QString();
    }();
    return path;
}

class SessionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("DashToolsTest"));
        QCoreApplication::setApplicationName(QStringLiteral("Ketra2ViewerTest"));
        QSettings().clear();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    viewer::ViewerWindow window;
};

TEST_F(SessionsTest, OpenedFilesSitSideBySideAndTheirLapsAreLaidOverEachOther) {
    ASSERT_FALSE(SecondCapture().isEmpty());
    ASSERT_TRUE(OpenAndWait(window, SimFiles().capture));
    ASSERT_TRUE(window.showChannel(kChannel1));
    ASSERT_TRUE(OpenAndWait(window, SecondCapture()));
    viewer::SessionDocument& document = window.document();
    ASSERT_EQ(document.sessions().size(), 2U);
    EXPECT_EQ(document.currentSession(), 1);
    EXPECT_EQ(document.filePath(), SecondCapture());
    EXPECT_EQ(window.plotView()->paneCount(), 2);  // the panes carried over

    auto* dock = window.findChild<viewer::OpenSessionsDock*>();
    ASSERT_NE(dock, nullptr);
    ASSERT_EQ(dock->list()->count(), 2);
    EXPECT_TRUE(dock->list()->item(0)->text().startsWith(QStringLiteral("sim.k2cap")));
    EXPECT_TRUE(dock->list()->item(1)->font().bold());

    // The same file opened again is read again in its place, not listed twice.
    ASSERT_TRUE(OpenAndWait(window, SimFiles().capture));
    EXPECT_EQ(document.sessions().size(), 2U);
    EXPECT_EQ(document.currentSession(), 0);

    // The lap table of all open sessions: a column names each lap's session.
    auto* views = window.findChild<viewer::CircuitViews*>();
    trackviews::LapTableView& laps = *views->lapTable();
    const std::size_t first = document.sessions()[0].session->laps().size();
    const std::size_t second = document.sessions()[1].session->laps().size();
    ASSERT_GE(first, 2U);
    ASSERT_GE(second, 2U);
    EXPECT_FALSE(laps.allSessionsBox()->isHidden());
    EXPECT_EQ(laps.model().rowCount(), static_cast<int>(first));
    EXPECT_EQ(laps.model().sessionColumn(), -1);
    laps.allSessionsBox()->click();
    ASSERT_EQ(laps.model().rowCount(), static_cast<int>(first + second));
    const int column = laps.model().sessionColumn();
    ASSERT_GE(column, 0);
    EXPECT_EQ(laps.model().headerData(column, Qt::Horizontal).toString().trimmed(), "Session");
    const int last = static_cast<int>(first + second) - 1;
    EXPECT_EQ(laps.model().data(laps.model().index(last, column)).toString(), "other.k2cap");
    // Exactly one best lap over both sessions.
    int best = 0;
    for (const auto& row : laps.model().rows()) best += row.best ? 1 : 0;
    EXPECT_EQ(best, 1);

    // Four laps, two of each session, laid over each other and named by their file.
    ASSERT_TRUE(
        laps.compareLaps(std::vector<trackviews::ChosenLap>{{0, 1}, {0, 2}, {1, 1}, {1, 2}}));
    const auto& overlay = views->overlay()->laps();
    ASSERT_EQ(overlay.size(), 4U);
    QStringList names;
    for (const auto& lap : overlay) names << lap.name;
    for (const char* name :
         {"sim.k2cap: lap 1", "sim.k2cap: lap 2", "other.k2cap: lap 1", "other.k2cap: lap 2"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << names.join('|').toStdString();
    for (const auto& lap : overlay) {
        const bool other = lap.name.startsWith(QStringLiteral("other"));
        EXPECT_EQ(lap.session, document.sessions()[other ? 1 : 0].session);
    }

    // Choosing the other session shows it with the same panes; closing the one shown shows the
    // one left; closing that leaves an empty window.
    ASSERT_TRUE(window.chooseSession(1));
    EXPECT_EQ(document.filePath(), SecondCapture());
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("other.k2cap")));
    EXPECT_EQ(window.plotView()->paneCount(), 2);
    ASSERT_TRUE(window.closeSession(1));
    EXPECT_EQ(document.sessions().size(), 1U);
    EXPECT_EQ(document.filePath(), SimFiles().capture);
    EXPECT_EQ(window.plotView()->channels(1).front().id, kChannel1);
    EXPECT_TRUE(laps.allSessionsBox()->isHidden());
    EXPECT_EQ(laps.model().rowCount(), static_cast<int>(first));
    EXPECT_EQ(dock->list()->count(), 1);
    dock->closeAction()->trigger();
    EXPECT_FALSE(document.hasSession());
    EXPECT_EQ(window.plotView()->paneCount(), 0);
    EXPECT_EQ(laps.model().rowCount(), 0);
    EXPECT_FALSE(window.closeSession(0));
}

// Ctrl+click on the plots puts the second cursor in the document; the readout gives each
// channel's value there, the difference and the statistics over the range, as engineering
// computes them over the session's samples.
TEST_F(SessionsTest, ASecondCursorReadsOutTheRange) {
    ASSERT_TRUE(OpenAndWait(window, SimFiles().capture));
    viewer::SessionDocument& document = window.document();
    plot::PlotView& plot = *window.plotView();
    document.setViewRange(20.0, 80.0);
    document.setCursorTime(30.0);
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::ControlModifier,
                      {static_cast<int>(plot.xOf(70.0)), 100});
    ASSERT_TRUE(document.hasSecondCursor());
    const double b = document.secondCursorTime();
    EXPECT_NEAR(b, 70.0, 0.2);
    EXPECT_EQ(document.cursorTime(), 30.0);

    const engineering::CursorPair pair =
        engineering::AtCursors(document.session()->series(live::Quantity::Speed), 30.0, b);
    ASSERT_FALSE(std::isnan(pair.range.stddev));
    EXPECT_GT(pair.range.max, pair.range.min);
    const viewer::ReadoutPanel& readout = *window.readoutPanel();
    const int decimals = document.channel(kSpeed)->decimals;
    const auto text = [decimals](double v) { return QString::number(v, 'f', decimals); };
    using R = viewer::ReadoutPanel;
    EXPECT_EQ(readout.cellText(kSpeed, R::kValue), text(pair.a));
    EXPECT_EQ(readout.cellText(kSpeed, R::kSecond), text(pair.b));
    EXPECT_EQ(readout.cellText(kSpeed, R::kDifference), text(pair.difference));
    EXPECT_EQ(readout.cellText(kSpeed, R::kMin), text(pair.range.min));
    EXPECT_EQ(readout.cellText(kSpeed, R::kMax), text(pair.range.max));
    EXPECT_EQ(readout.cellText(kSpeed, R::kMean), text(pair.range.mean));
    EXPECT_EQ(readout.cellText(kSpeed, R::kStdDev), text(pair.range.stddev));

    // Escape takes the second cursor away, from the plots and the readout.
    plot.setFocus();
    QTest::keyClick(&plot, Qt::Key_Escape);
    EXPECT_FALSE(document.hasSecondCursor());
    EXPECT_TRUE(readout.cellText(kSpeed, R::kMean).isEmpty());
}

// The statistics tab: a row per lap with each chosen channel's statistics over the lap, and its
// CSV the same numbers; a file that cannot be written is named and nothing is left behind.
TEST_F(SessionsTest, StatisticsPerLapOfTheChosenChannelsAndTheirCsv) {
    ASSERT_TRUE(OpenAndWait(window, SimFiles().capture));
    auto* stats = window.findChild<viewer::StatisticsView*>();
    ASSERT_NE(stats, nullptr);
    stats->setChosenChannels({kSpeed, kChannel1});
    // Filled when its tab comes on top.
    EXPECT_TRUE(stats->table().rows.empty());
    window.findChild<QTabWidget*>(QStringLiteral("Views"))->setCurrentWidget(stats);
    const session::Session& s = *window.document().session();
    ASSERT_GE(s.laps().size(), 2U);
    QTableWidget& table = *stats->tableWidget();
    ASSERT_EQ(table.rowCount(), static_cast<int>(s.laps().size()));
    ASSERT_EQ(table.columnCount(), 2 + 2 * 4);
    EXPECT_EQ(table.horizontalHeaderItem(5)->text(), "Speed [m/s] SD");
    const session::Lap& lap = s.laps()[1];
    const engineering::RangeStats speed = engineering::StatsOver(
        s.series(live::Quantity::Speed), lap.start, lap.start + lap.duration);
    const int decimals = window.document().channel(kSpeed)->decimals;
    EXPECT_EQ(table.item(1, 0)->text(), QString::number(lap.number));
    EXPECT_EQ(table.item(1, 3)->text(), QString::number(speed.mean, 'f', decimals));
    EXPECT_EQ(table.item(1, 5)->text(), QString::number(speed.stddev, 'f', decimals));

    // Unticking a channel takes its columns away.
    const auto unticked = stats->channelList()->findItems(kChannel1, Qt::MatchExactly);
    ASSERT_EQ(unticked.size(), 1);
    unticked.front()->setCheckState(Qt::Unchecked);
    EXPECT_EQ(table.columnCount(), 2 + 4);
    EXPECT_EQ(stats->chosenChannels(), QStringList{kSpeed});

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stats.csv"));
    ASSERT_TRUE(stats->exportCsv(path));
    const QList<QByteArray> lines = viewer_test::ReadAll(path).split('\n');
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(s.laps().size()) + 2);  // the last one empty
    EXPECT_EQ(lines[0],
              "Lap,Lap Time [s],Speed [m/s] min,Speed [m/s] mean,Speed [m/s] max,"
              "Speed [m/s] sd");
    const QList<QByteArray> row = lines[2].split(',');
    ASSERT_EQ(row.size(), 6);
    EXPECT_NEAR(row[3].toDouble(), speed.mean, 1e-3);
    EXPECT_NEAR(row[5].toDouble(), speed.stddev, 1e-3);

    QString error;
    const QString blocked = dir.filePath(QStringLiteral("missing/stats.csv"));
    EXPECT_FALSE(stats->exportCsv(blocked, &error));
    EXPECT_TRUE(error.contains(blocked)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(blocked));
    for (auto* box : window.findChildren<QMessageBox*>()) box->accept();
}

}  // namespace
