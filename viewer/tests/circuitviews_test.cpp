// SPDX-License-Identifier: GPL-3.0-or-later
// The circuit views docked in the window offscreen, on a capture of the simulated unit: the
// document's cursor reaches the map and a click on the map moves it; a lap chosen zooms the
// plots and the map; two laps compared show the overlay; the File menu's exports write files.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "fixtures.h"
#include "plot/plotview.h"
#include "trackviews/lapoverlayview.h"
#include "trackviews/laptable.h"
#include "trackviews/trackmappanel.h"
#include "viewer/circuitviews.h"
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
}

}  // namespace
