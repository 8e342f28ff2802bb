// SPDX-License-Identifier: GPL-3.0-or-later
// The window offscreen, driven as a user drives it: open a capture of the simulated unit, tick
// and drag channels, read the cursor, export CSV and PNG, open a damaged file, drop a file, and
// find the recent files again in a new window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include "channels/channellist.h"
#include "fixtures.h"
#include "plot/plotview.h"
#include "viewer/backgroundjob.h"
#include "viewer/readoutpanel.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace {

using viewer_test::SimFiles;

const QString kSpeed = QStringLiteral("Speed [m/s]");
const QString kChannel1 = QStringLiteral("Channel 1 [V]");

class ViewerWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("DashToolsTest"));
        QCoreApplication::setApplicationName(QStringLiteral("Ketra2ViewerTest"));
        QSettings().clear();
    }

    static bool open(viewer::ViewerWindow& window, const QString& path) {
        QSignalSpy loaded(&window, &viewer::ViewerWindow::fileLoaded);
        QSignalSpy failed(&window, &viewer::ViewerWindow::loadFailed);
        if (!window.openFile(path)) return false;
        for (int i = 0; i < 200 && loaded.isEmpty() && failed.isEmpty(); ++i) loaded.wait(50);
        return !loaded.isEmpty();
    }

    // Ticks a row of the channel list as a click on its box does.
    static void tick(channels::ChannelList& list, const QString& id, bool on) {
        QAbstractItemModel* model = list.tree()->model();
        const QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, id, 1,
                                                   Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << id.toStdString();
        model->setData(found.first(), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
};

TEST_F(ViewerWindowTest, OpenTickDragAndReadTheCursor) {
    viewer::ViewerWindow window;
    window.show();
    ASSERT_TRUE(open(window, SimFiles().capture));
    const viewer::SessionDocument& document = window.document();
    ASSERT_TRUE(document.hasSession());
    EXPECT_EQ(document.filePath(), SimFiles().capture);
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("sim.k2cap")));
    plot::PlotView& plots = *window.plotView();
    // A first file shows the speed, ticked in the list.
    ASSERT_EQ(plots.paneCount(), 1);
    EXPECT_EQ(plots.channels(0).front().id, kSpeed);
    EXPECT_TRUE(window.channelList()->isChecked(kSpeed));
    const auto speed = document.session()->series(live::Quantity::Speed);
    EXPECT_EQ(plots.viewStart(), speed.time.front());
    EXPECT_EQ(plots.viewEnd(), speed.time.back());

    // Ticking adds a pane; unticking takes it away.
    tick(*window.channelList(), kChannel1, true);
    ASSERT_EQ(plots.paneCount(), 2);
    EXPECT_EQ(plots.channels(1).front().id, kChannel1);
    tick(*window.channelList(), kChannel1, false);
    EXPECT_EQ(plots.paneCount(), 1);

    // Dragged from the list onto the speed's pane: two channels in one pane, the row ticked.
    QTreeView* tree = window.channelList()->tree();
    const QModelIndexList rows =
        tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, kChannel1, 1,
                             Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(rows.size(), 1);
    std::unique_ptr<QMimeData> mime(tree->model()->mimeData(rows));
    ASSERT_NE(mime, nullptr);
    const QPoint inPane(plots.width() / 2, 40);
    ASSERT_EQ(plots.paneAt(inPane.y()), 0);
    QDragEnterEvent enter(inPane, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&plots, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(inPane), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&plots, &drop);
    ASSERT_EQ(plots.paneCount(), 1);
    ASSERT_EQ(plots.channels(0).size(), 2u);
    EXPECT_TRUE(window.channelList()->isChecked(kChannel1));

    // The cursor's time and the values at it, in the readout beside the plots.
    const double t = 100.0;
    window.document().setCursorTime(t);
    EXPECT_EQ(plots.cursorTime(), t);
    const auto index = speed.indexAt(t);
    ASSERT_GE(index, 0);
    const QString expected = QString::number(speed.value(static_cast<std::size_t>(index)), 'f', 3);
    EXPECT_EQ(window.readoutPanel()->valueText(kSpeed), expected);
    EXPECT_EQ(window.readoutPanel()->rowCount(), 2);
    EXPECT_TRUE(window.readoutPanel()->timeText().contains(QStringLiteral("lap ")))
        << window.readoutPanel()->timeText().toStdString();

    // The filter box keeps the rows that match, group titles included.
    window.channelList()->setFilterText(QStringLiteral("accel"));
    EXPECT_EQ(window.channelList()->visibleIds(),
              QStringList({QStringLiteral("Lateral Acceleration [g]"),
                           QStringLiteral("Longitudinal Acceleration [g]")}));
    window.channelList()->setFilterText(QStringLiteral("digital"));
    EXPECT_EQ(window.channelList()->visibleIds().size(), 6);
}

TEST_F(ViewerWindowTest, ExportsCsvOfALapAndThePlotsAsPng) {
    viewer::ViewerWindow window;
    window.show();
    ASSERT_TRUE(open(window, SimFiles().capture));
    ASSERT_TRUE(window.showChannel(kChannel1));
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("lap2.csv"));
    QSignalSpy exported(&window, &viewer::ViewerWindow::exportFinished);
    viewer::CsvRequest request;
    request.scope = viewer::CsvScope::Lap;
    request.lap = 2;
    request.rate = 5.0;
    ASSERT_TRUE(window.exportCsv(csv, request, true));
    EXPECT_TRUE(window.busy());
    ASSERT_TRUE(exported.wait(10000));
    EXPECT_TRUE(exported.first().at(0).toBool()) << exported.first().at(1).toString().toStdString();
    const QList<QByteArray> lines = viewer_test::ReadAll(csv).split('\n');
    ASSERT_GT(lines.size(), 10);
    EXPECT_EQ(lines[0], "Time [s],Lap,Speed [m/s],Channel 1 [V]");
    const double lapStart = window.document().session()->lapStarts()[1];
    EXPECT_NEAR(lines[1].split(',').at(0).toDouble(), lapStart, 0.0005);  // 3 decimals
    EXPECT_EQ(lines[1].split(',').at(1), "2");

    const QString png = dir.filePath(QStringLiteral("plots.png"));
    ASSERT_TRUE(window.exportPlot(png, QSize(640, 400)));
    EXPECT_EQ(QImage(png).size(), QSize(640, 400));
    const QString svg = dir.filePath(QStringLiteral("plots.svg"));
    ASSERT_TRUE(window.exportPlot(svg));
    EXPECT_TRUE(viewer_test::ReadAll(svg).contains("<svg"));
}

// File > Export CSV with a name typed without a suffix: the chosen filter's ".csv".
TEST_F(ViewerWindowTest, ExportCsvTypedWithoutASuffixTakesTheFilters) {
    viewer::ViewerWindow window;
    window.show();
    ASSERT_TRUE(open(window, SimFiles().capture));
    QTemporaryDir dir;
    QAction* exportCsv = nullptr;
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("&Export CSV...")) exportCsv = action;
    }
    ASSERT_NE(exportCsv, nullptr);
    // The export's own dialog first (accepted as it is), then the file dialog.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, &window, [&answer, &dir] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            answer.stop();
            // Typed into the name field as a user types it (selectFile leaves a field that has
            // the focus as it was, so the suggested name would stay).
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(dir.filePath(QStringLiteral("viewer-export")));
            QMetaObject::invokeMethod(files, "accept");
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->accept();
        }
    });
    answer.start();
    QSignalSpy exported(&window, &viewer::ViewerWindow::exportFinished);
    exportCsv->trigger();
    ASSERT_TRUE(exported.count() > 0 || exported.wait(20000));
    EXPECT_TRUE(exported.first().at(0).toBool()) << exported.first().at(1).toString().toStdString();
    EXPECT_TRUE(viewer_test::ReadAll(dir.filePath(QStringLiteral("viewer-export.csv")))
                    .startsWith("Time [s],"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("viewer-export"))));
}

// Nine panes in the default window (it fits a 1366 x 768 screen): each keeps the height its
// value axis needs, and the plots scroll.
TEST_F(ViewerWindowTest, ManyPanesKeepTheirHeightAndScroll) {
    viewer::ViewerWindow window;
    window.resize(1280, 680);
    window.show();
    ASSERT_TRUE(open(window, SimFiles().capture));
    plot::PlotView& view = *window.plotView();
    for (int pane = view.paneCount() - 1; pane >= 0; --pane) view.removePane(pane);
    int shown = 0;
    for (const channels::ChannelSpec& spec : window.document().channels()) {
        if (spec.samples == 0 || shown == 9) continue;
        ASSERT_TRUE(window.showChannel(spec.id, view.paneCount()));
        ++shown;
    }
    ASSERT_EQ(view.paneCount(), 9);
    QApplication::processEvents();
    // Every pane at least its least height: the pane under each row of pixels changes no
    // sooner than that.
    std::vector<int> rows(9, 0);
    for (int y = 0; y < view.height(); ++y) {
        const int pane = view.paneAt(y);
        if (pane >= 0) ++rows[static_cast<std::size_t>(pane)];
    }
    for (int pane = 0; pane < 9; ++pane) {
        EXPECT_GE(rows[static_cast<std::size_t>(pane)], view.minimumPaneHeight()) << pane;
    }
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("PlotScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // Few panes fill the window without scrolling.
    for (int pane = view.paneCount() - 1; pane >= 2; --pane) view.removePane(pane);
    QApplication::processEvents();
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
}

TEST_F(ViewerWindowTest, ADamagedFileIsNamedAndTheSessionShownStays) {
    viewer::ViewerWindow window;
    window.show();
    ASSERT_TRUE(open(window, SimFiles().capture));
    QTemporaryDir dir;
    QByteArray damaged = viewer_test::ReadAll(SimFiles().capture).left(200);
    damaged[15] = static_cast<char>(damaged[15] ^ 0x10);
    const QString path = viewer_test::WriteBytes(dir, QStringLiteral("damaged.k2cap"), damaged);
    QSignalSpy failed(&window, &viewer::ViewerWindow::loadFailed);
    EXPECT_FALSE(open(window, path));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.first().at(0).toString().contains(path));
    // Told in a message box over the window; the capture shown before is still there.
    const auto boxes = window.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first()->isVisible());
    EXPECT_TRUE(boxes.first()->text().contains(QStringLiteral("damaged capture header")));
    boxes.first()->accept();
    EXPECT_EQ(window.document().filePath(), SimFiles().capture);
    EXPECT_EQ(window.plotView()->paneCount(), 1);
    // And the window goes on working.
    EXPECT_TRUE(open(window, SimFiles().raw));
}

TEST_F(ViewerWindowTest, DroppedFileOpensAndRecentFilesAndPanesAreRemembered) {
    {
        viewer::ViewerWindow window;
        window.show();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(SimFiles().raw)});
        QSignalSpy loaded(&window, &viewer::ViewerWindow::fileLoaded);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        // Dropped on the plots, which take only channels: it reaches the window.
        QApplication::sendEvent(window.plotView(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.plotView(), &drop);
        ASSERT_TRUE(loaded.wait(10000));
        EXPECT_EQ(window.document().filePath(), SimFiles().raw);
        ASSERT_TRUE(window.showChannel(kChannel1));
        window.close();
    }
    viewer::ViewerWindow again;
    EXPECT_EQ(again.recentFiles(), QStringList({SimFiles().raw}));
    ASSERT_TRUE(open(again, SimFiles().capture));
    // The panes of the last session come back with the next file.
    ASSERT_EQ(again.plotView()->paneCount(), 2);
    EXPECT_EQ(again.plotView()->channels(1).front().id, kChannel1);
    EXPECT_EQ(again.recentFiles().first(), SimFiles().capture);

    // File > Open Recent shows a name holding "&" as it is: "&&" in the menu's text.
    const QString ampersand = SimFiles().dir.filePath(QStringLiteral("Smith & Jones.bin"));
    ASSERT_TRUE(QFile::copy(SimFiles().raw, ampersand) || QFile::exists(ampersand));
    ASSERT_TRUE(open(again, ampersand));
    QStringList texts;
    for (QAction* file : again.menuBar()->actions()) {
        if (file->menu() == nullptr) continue;
        for (QAction* entry : file->menu()->actions()) {
            if (entry->menu() == nullptr) continue;
            for (QAction* recent : entry->menu()->actions()) texts << recent->text();
        }
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("&1 Smith && Jones.bin")))
        << texts.join('|').toStdString();
}

TEST(BackgroundJob, CancelReachesTheWorkAndFinishedComesOnTheOwnersThread) {
    viewer::BackgroundJob job;
    QSignalSpy finished(&job, &viewer::BackgroundJob::finished);
    std::atomic<int> laps{0};
    ASSERT_TRUE(job.start([&](const std::atomic<bool>& cancel, std::atomic<double>& progress) {
        while (!cancel) {
            ++laps;
            progress = 0.5;
            QThread::msleep(1);
        }
    }));
    EXPECT_TRUE(job.running());
    EXPECT_FALSE(job.start([](const std::atomic<bool>&, std::atomic<double>&) {}));
    QThread::msleep(20);
    job.cancel();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(job.running());
    EXPECT_GT(laps.load(), 0);
    EXPECT_EQ(job.progress(), 0.5);
}

}  // namespace
