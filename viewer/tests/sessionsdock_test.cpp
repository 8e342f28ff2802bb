// SPDX-License-Identifier: GPL-3.0-or-later
// The Sessions dock offscreen over a library of its own: a file opened goes into the library;
// the filters narrow the list; "Compare with the Best Lap Here" lays the best lap of another
// session at the same circuit over the session on screen's in the Lap Overlay, and "Add Best
// Lap to Overlay" adds a session's best lap beside the laps shown.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "fixtures.h"
#include "sim/recording.h"
#include "trackviews/lapoverlayview.h"
#include "viewer/circuitviews.h"
#include "viewer/mathviews.h"
#include "viewer/sessiondocument.h"
#include "viewer/sessionsdock.h"
#include "viewer/viewerwindow.h"

namespace {

using viewer_test::SimFiles;

bool waitFor(QSignalSpy& spy, int count) {
    for (int i = 0; i < 400 && spy.count() < count; ++i) spy.wait(50);
    return spy.count() >= count;
}

TEST(SessionsDock, OpenedFilesAreAddedAndComparedWithTheBestLapHere) {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("DashToolsTest"));
    QCoreApplication::setApplicationName(QStringLiteral("Ketra2ViewerSessionsTest"));
    QSettings().clear();
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Another session at the same circuit, already in the library.
    const QString other = folder.filePath(QStringLiteral("other.k2cap"));
    ASSERT_EQ(
        sim::WriteRecording(QFile::encodeName(other).toStdString(), {29, 240, 1690000000000000}),
        "");

    viewer::ViewerWindow window;
    auto* dock = new viewer::SessionsDock(window, folder.filePath(QStringLiteral("lib.sqlite")));
    window.addViewDock(dock, Qt::LeftDockWidgetArea);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(dock->errorText(), "");
    QSignalSpy changed(dock, &viewer::SessionsDock::libraryChanged);
    dock->addFile(other);
    ASSERT_TRUE(waitFor(changed, 1));
    EXPECT_EQ(dock->table()->rowCount(), 1);

    // Opening a file adds it.
    ASSERT_TRUE(window.openFile(SimFiles().capture));
    ASSERT_TRUE(waitFor(changed, 2));
    ASSERT_EQ(dock->table()->rowCount(), 2);
    EXPECT_EQ(dock->errorText(), "");
    // Sorted by best lap; both sessions at one circuit.
    const auto& rows = dock->rows();
    EXPECT_LE(rows[0].bestLapTime, rows[1].bestLapTime);
    EXPECT_NE(rows[0].circuitId, 0);
    EXPECT_EQ(rows[0].circuitId, rows[1].circuitId);
    EXPECT_EQ(dock->circuitFilter()->count(), 3);  // all, the circuit, none

    // Filters, as a user types and chooses.
    QTest::keyClicks(dock->textFilter(), QStringLiteral("OTHER"));
    EXPECT_EQ(dock->table()->rowCount(), 1);
    EXPECT_EQ(dock->table()->item(0, 0)->text(), "other.k2cap");
    dock->textFilter()->clear();
    dock->circuitFilter()->setCurrentIndex(dock->circuitFilter()->count() - 1);  // no circuit
    EXPECT_EQ(dock->table()->rowCount(), 0);
    dock->circuitFilter()->setCurrentIndex(1);
    EXPECT_EQ(dock->table()->rowCount(), 2);

    // One action: the best lap of the other session laid over this session's best lap, in the
    // window's Lap Overlay (no tab of its own).
    const auto* views = window.findChild<viewer::CircuitViews*>();
    ASSERT_NE(views, nullptr);
    const trackviews::LapOverlayView& overlay = *views->overlay();
    const auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("Views"));
    ASSERT_NE(tabs, nullptr);
    const int tabCount = tabs->count();
    QSignalSpy shown(dock, &viewer::SessionsDock::comparisonShown);
    ASSERT_TRUE(dock->compareWithBestLapHere());
    ASSERT_TRUE(waitFor(shown, 1));
    EXPECT_TRUE(shown.at(0).first().toBool()) << overlay.title().toStdString();
    EXPECT_EQ(tabs->count(), tabCount);
    EXPECT_EQ(tabs->currentWidget(), views->overlay());
    const std::shared_ptr<const session::Session> current = window.document().sharedSession();
    ASSERT_EQ(overlay.laps().size(), 2U);
    EXPECT_EQ(overlay.laps()[0].session, current);
    EXPECT_EQ(overlay.laps()[0].number,
              rows[0].path == other.toStdString() ? rows[1].bestLap : rows[0].bestLap);
    EXPECT_NE(overlay.laps()[1].session, current);
    EXPECT_EQ(overlay.laps()[1].name.toStdString(),
              "other.k2cap: lap " + std::to_string(rows[0].path == other.toStdString()
                                                       ? rows[0].bestLap
                                                       : rows[1].bestLap));
    EXPECT_EQ(overlay.reference(), 0U);
    // The other session's channels are made as the window's: a math channel is laid over for
    // both laps.
    const QString math = viewer_test::WriteBytes(folder, QStringLiteral("car.math"),
                                                 "Speed [km/h] = 3.6 * \"Speed [m/s]\"\n");
    ASSERT_TRUE(window.mathViews()->openMathFile(math));
    ASSERT_TRUE(dock->compareWithBestLapHere());
    ASSERT_TRUE(waitFor(shown, 2));
    shown.removeLast();  // the counts below are those of the additions
    for (int i = 0; i < 200 && window.mathViews()->evaluating(); ++i) QTest::qWait(50);
    ASSERT_FALSE(window.mathViews()->evaluating());
    views->overlay()->setChannels({QStringLiteral("Speed [km/h]")});
    EXPECT_EQ(views->overlay()->plot().channels(0).size(), 2U);

    // Added beside the laps the overlay shows (three of this session's, the third the
    // reference): the other session's best lap once, however often it is added.
    dock->table()->selectRow(rows[0].path == other.toStdString() ? 0 : 1);
    const std::vector<int> own = {1, 2, 3};
    std::vector<trackviews::OverlayLap> laps;
    for (const int n : own) laps.push_back({current, n, QStringLiteral("Lap %1").arg(n)});
    ASSERT_TRUE(views->overlay()->compareLapSet(laps, 2));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(dock->addBestLapToOverlay());
        ASSERT_TRUE(waitFor(shown, 2 + round));
        EXPECT_TRUE(shown.at(1 + round).first().toBool()) << overlay.title().toStdString();
        ASSERT_EQ(overlay.laps().size(), 4U);
        for (std::size_t i = 0; i < own.size(); ++i) EXPECT_EQ(overlay.laps()[i].number, own[i]);
        EXPECT_TRUE(overlay.laps()[3].name.startsWith("other.k2cap: lap "));
        EXPECT_EQ(overlay.reference(), 2U);
        EXPECT_EQ(overlay.overlay().delta.size(), 4U);
    }
}

TEST(SessionsDock, AnUnusableLibraryIsSaidInTheDock) {
    const QTemporaryDir folder;
    viewer::ViewerWindow window;
    // A folder where the library file should be.
    viewer::SessionsDock dock(window, folder.path());
    EXPECT_TRUE(dock.errorText().contains(folder.path())) << dock.errorText().toStdString();
    EXPECT_EQ(dock.table()->rowCount(), 0);
}

}  // namespace
