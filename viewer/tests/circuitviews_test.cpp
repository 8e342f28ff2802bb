// SPDX-License-Identifier: GPL-3.0-or-later
// The circuit views docked in the window offscreen, on a capture of the simulated unit: the
// document's cursor reaches the map and a click on the map moves it; a lap chosen zooms the
// plots and the map; two laps compared show the overlay; the File menu's exports write files.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "fixtures.h"
#include "plot/export.h"
#include "plot/plotview.h"
#include "trackviews/lapoverlayview.h"
#include "trackviews/laptable.h"
#include "trackviews/tests/simsession.h"
#include "trackviews/trackmappanel.h"
#include "trackviews/trackmapview.h"
#include "viewer/backgroundjob.h"
#include "viewer/circuitviews.h"
#include "viewer/readoutpanel.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace {

using viewer_test::SimFiles;

TEST(CircuitViews, FollowTheDocumentAndExport) {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("DashToolsTest"));
    QCoreApplication::setApplicationName(QStringLiteral("Ketra2ViewerTest"));
    QSettings().clear();

    viewer::ViewerWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy loaded(&window, &viewer::ViewerWindow::fileLoaded);
    ASSERT_TRUE(window.openFile(SimFiles().capture));
    for (int i = 0; i < 200 && loaded.isEmpty(); ++i) loaded.wait(50);
    ASSERT_EQ(loaded.count(), 1);
    viewer::SessionDocument& document = window.document();
    const auto laps = document.session()->laps();
    ASSERT_GE(laps.size(), 2u);

    auto* views = window.findChild<viewer::CircuitViews*>();
    ASSERT_NE(views, nullptr);
    trackviews::TrackMapView* map = views->mapPanel()->map();
    ASSERT_GT(map->path().size(), 100u);
    ASSERT_TRUE(QTest::qWaitFor([views] { return !views->colouringPending(); }));
    EXPECT_EQ(map->colourChannel().name, "Speed");
    EXPECT_EQ(views->lapTable()->model().rowCount(), static_cast<int>(laps.size()));
    EXPECT_TRUE(views->exportMapAction()->isEnabled());
    // Three equal sectors by default, their boundaries marked on the map.
    EXPECT_EQ(views->lapTable()->sectors().size(), 2u);
    EXPECT_EQ(map->sectorMarks().size(), 2u);
    EXPECT_TRUE(views->lapTable()->bestText().startsWith("Theoretical best "))
        << views->lapTable()->bestText().toStdString();
    ASSERT_TRUE(views->lapTable()->setSectorsText(QStringLiteral("500")));
    EXPECT_EQ(map->sectorMarks().size(), 1u);
    EXPECT_FALSE(views->lapTable()->setSectorsText(QStringLiteral("900, 500")));
    EXPECT_EQ(views->lapTable()->bestText(),
              QStringLiteral("the sector boundaries must ascend: 500 after 900"));

    // The document's cursor reaches the map; a click on the map moves the document's cursor
    // (and the plots') to the time of a point of the path there.
    document.setCursorTime(50.0);
    EXPECT_EQ(map->cursorTime(), 50.0);
    const auto& path = map->path();
    const auto i = static_cast<std::size_t>(path.indexAt(80.0));
    const QPoint click = map->pixelOf(path.x[i], path.y[i]).toPoint();
    document.setViewRange(0.0, 10.0);  // the plots show elsewhere
    QTest::mouseClick(map, Qt::LeftButton, {}, click);
    const double t = document.cursorTime();
    ASSERT_NE(t, 50.0);
    // The plots come to the place clicked, as wide as they were.
    EXPECT_LE(document.viewStart(), t);
    EXPECT_GE(document.viewEnd(), t);
    EXPECT_NEAR(document.viewEnd() - document.viewStart(), 10.0, 1e-9);
    EXPECT_EQ(window.plotView()->cursorTime(), t);
    EXPECT_EQ(map->cursorTime(), t);
    const auto k = static_cast<std::size_t>(path.indexAt(t));
    const QPointF at = map->pixelOf(path.x[k], path.y[k]);
    EXPECT_LT(QLineF(at, QPointF(click)).length(), 3.0);

    // A lap chosen: the plots and the map zoom to it.
    ASSERT_TRUE(views->lapTable()->chooseLap(laps[1].number));
    EXPECT_DOUBLE_EQ(document.viewStart(), laps[1].start);
    EXPECT_DOUBLE_EQ(document.viewEnd(), laps[1].start + laps[1].duration);
    EXPECT_DOUBLE_EQ(window.plotView()->viewStart(), laps[1].start);
    EXPECT_TRUE(map->hasHighlight());

    // Two laps: the overlay's tab comes forward with both laps and their difference.
    ASSERT_TRUE(views->lapTable()->compareLaps(laps[0].number, laps[1].number));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("Views"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentWidget(), views->overlay());
    EXPECT_EQ(views->overlay()->plot().paneCount(), 2);

    QTemporaryDir dir;
    // File > Export Plot (Ctrl+Shift+E) exports what the tab shows: the overlay's panes.
    EXPECT_EQ(window.shownPlot(), &views->overlay()->plot());
    ASSERT_TRUE(window.exportPlot(dir.filePath("shown.png"), QSize(500, 300)));
    ASSERT_TRUE(
        plot::ExportPng(views->overlay()->plot(), dir.filePath("overlay.png"), QSize(500, 300)).ok);
    EXPECT_EQ(QImage(dir.filePath("shown.png")), QImage(dir.filePath("overlay.png")));
    QString error;
    EXPECT_TRUE(views->exportMap(dir.filePath("map.svg"), &error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("map.svg")));
    EXPECT_TRUE(views->exportLapTable(dir.filePath("laps.csv"), &error)) << error.toStdString();
    QFile csv(dir.filePath("laps.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().trimmed().split('\n').size(), static_cast<qsizetype>(laps.size() + 1));

    // File > Export Map with the SVG filter chosen and a name typed without a suffix: an SVG.
    QTimer::singleShot(0, [&dir] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectNameFilter(QStringLiteral("SVG picture (*.svg)"));
        dialog->selectFile(dir.filePath("typed"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    views->exportMapAction()->trigger();
    EXPECT_TRUE(viewer_test::ReadAll(dir.filePath("typed.svg")).contains("<svg"));
    EXPECT_FALSE(QFile::exists(dir.filePath("typed")));

    // File > Export Lap Table with a name typed without a suffix: the filter's ".csv".
    QTimer::singleShot(0, &window, [&dir] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(dir.filePath("laps"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    views->exportLapsAction()->trigger();
    EXPECT_TRUE(viewer_test::ReadAll(dir.filePath("laps.csv")).startsWith("Lap,"));
    EXPECT_FALSE(QFile::exists(dir.filePath("laps")));
}

// One value at the cursor: the map's label gives the time as the plots' cursor does and the
// colour channel's value as the read-out does (the same sample, the same decimals).
TEST(CircuitViews, TheMapsCursorLabelReadsAsThePlots) {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("DashToolsTest"));
    QCoreApplication::setApplicationName(QStringLiteral("Ketra2ViewerTest"));
    QSettings().clear();

    viewer::ViewerWindow window;
    window.show();
    QSignalSpy loaded(&window, &viewer::ViewerWindow::fileLoaded);
    ASSERT_TRUE(window.openFile(SimFiles().capture));
    for (int i = 0; i < 200 && loaded.isEmpty(); ++i) loaded.wait(50);
    ASSERT_EQ(loaded.count(), 1);
    const QString speed = QStringLiteral("Speed [m/s]");
    ASSERT_TRUE(window.showChannel(speed));
    auto* views = window.findChild<viewer::CircuitViews*>();
    ASSERT_NE(views, nullptr);
    trackviews::TrackMapView* map = views->mapPanel()->map();
    ASSERT_TRUE(QTest::qWaitFor([views] { return !views->colouringPending(); }));
    ASSERT_EQ(map->colourChannel().name, "Speed");

    // Between fixes and samples, below a minute and beyond it.
    for (const double t : {12.3456, 30.0174, 45.0333, 60.3842, 61.0071, 100.0259, 150.0421}) {
        window.document().setCursorTime(t);
        const QString time = window.plotView()->cursorTimeText();
        const QString value = window.readoutPanel()->valueText(speed);
        ASSERT_FALSE(value.isEmpty());
        const QString expected = (t < 60.0 ? time + QStringLiteral(" s") : time) +
                                 QStringLiteral("  ") + value + QStringLiteral(" m/s");
        EXPECT_EQ(map->cursorText(), expected) << t << " s";
        EXPECT_TRUE(window.readoutPanel()->timeText().contains(time))
            << window.readoutPanel()->timeText().toStdString();
    }
    window.document().setCursorTime(60.3842);
    EXPECT_EQ(window.plotView()->cursorTimeText(), QStringLiteral("1:00.384"));
}

// The map's colouring is computed off the GUI thread, once per session: meanwhile the path is a
// plain trace, and a session opened before the colouring of the one before is back supersedes
// it (two sessions of the same length, so that the older result would fit the newer path).
TEST(CircuitViews, TheMapsColouringComesOnceAndANewerSessionSupersedesTheOlder) {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("DashToolsTest"));
    QCoreApplication::setApplicationName(QStringLiteral("Ketra2ViewerTest"));
    QSettings().clear();

    viewer::ViewerWindow window;
    auto* views = window.findChild<viewer::CircuitViews*>();
    ASSERT_NE(views, nullptr);
    trackviews::TrackMapView* map = views->mapPanel()->map();
    QSignalSpy coloured(map, &trackviews::TrackMapView::colouringChanged);
    const auto older = trackviews::SimulatedSession(300.0, 1);
    const auto newer = trackviews::SimulatedSession(300.0, 2);

    window.document().setSession(older, QStringLiteral("older.k2cap"));
    EXPECT_GT(map->path().size(), 100u);
    EXPECT_FALSE(map->colourChannel().source) << "a plain trace until the colouring is back";
    EXPECT_TRUE(views->colouringPending());
    window.document().setSession(newer, QStringLiteral("newer.k2cap"));
    ASSERT_TRUE(QTest::qWaitFor([views] { return !views->colouringPending(); }));
    QTest::qWait(2 * viewer::BackgroundJob::kPollIntervalMs);  // anything late would come now

    const session::SeriesView speed = newer->series(live::Quantity::Speed);
    std::vector<double> values;
    for (std::size_t i = 0; i < speed.size(); ++i) values.push_back(speed.value(i));
    EXPECT_EQ(map->colourChannel().name, "Speed");
    EXPECT_EQ(map->colourMin(), *std::min_element(values.begin(), values.end()));
    EXPECT_EQ(map->colourMax(), *std::max_element(values.begin(), values.end()));
    EXPECT_NE(map->colourMax(), [&] {
        const session::SeriesView old = older->series(live::Quantity::Speed);
        double most = old.value(0);
        for (std::size_t i = 0; i < old.size(); ++i) most = std::max(most, old.value(i));
        return most;
    }()) << "the sessions differ, so that the older colouring would show";
    // Two plain traces, then the newer session's colours once; the older's never.
    EXPECT_EQ(coloured.count(), 3);
}

}  // namespace
