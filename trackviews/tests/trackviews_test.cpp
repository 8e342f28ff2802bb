// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "trackviews/export.h"
#include "trackviews/lapoverlayview.h"
#include "trackviews/laptable.h"
#include "trackviews/tests/simsession.h"
#include "trackviews/trackmappanel.h"
#include "trackviews/trackmapview.h"

namespace trackviews {
namespace {

// Four minutes of the simulated car (seed 7): several complete laps.
const std::shared_ptr<const session::Session>& Session() {
    static const auto session = SimulatedSession(240.0, 7);
    return session;
}

class TrackMapTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(Session()->laps().size(), 2u);
        map.resize(640, 480);
        map.setSession(Session());
        map.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));
        ASSERT_GT(map.path().size(), 100u);
    }
    // Index of the path point nearest (x, y) metres, by a full search, among [t0, t1].
    [[nodiscard]] std::size_t nearest(QPointF metres, double t0 = -1e300, double t1 = 1e300) const {
        const auto& path = map.path();
        std::size_t best = 0;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (path.time[i] < t0 || path.time[i] > t1) continue;
            const double d = std::hypot(path.x[i] - metres.x(), path.y[i] - metres.y());
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }
    TrackMapView map;
};

TEST_F(TrackMapTest, ClickAsksForTheTimeOfTheNearestPointWithinTheChosenLap) {
    QSignalSpy requested(&map, &TrackMapView::cursorTimeRequested);
    const auto& path = map.path();
    // A point a little off the path, beside the fix at about 60 s.
    const auto i = static_cast<std::size_t>(path.indexAt(60.0));
    const QPoint click = (map.pixelOf(path.x[i], path.y[i]) + QPointF(2.0, 1.0)).toPoint();
    QTest::mouseClick(&map, Qt::LeftButton, {}, click);
    ASSERT_EQ(requested.count(), 1);
    const std::size_t expected = nearest(map.metresAt(click));
    EXPECT_DOUBLE_EQ(requested.takeFirst().front().toDouble(), path.time[expected]);

    // Zoomed to lap 2, the same place on the circuit answers with lap 2's time.
    const session::Lap& lap = Session()->laps()[1];
    map.zoomToTimeRange(lap.start, lap.start + lap.duration);
    const QPoint again = map.pixelOf(path.x[i], path.y[i]).toPoint();
    QTest::mouseClick(&map, Qt::LeftButton, {}, again);
    ASSERT_EQ(requested.count(), 1);
    const double t = requested.takeFirst().front().toDouble();
    EXPECT_GE(t, lap.start);
    EXPECT_LE(t, lap.start + lap.duration);
    EXPECT_DOUBLE_EQ(t,
                     path.time[nearest(map.metresAt(again), lap.start, lap.start + lap.duration)]);

    // Far from the path (the map's corner): no request.
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(requested.count(), 0);
}

TEST_F(TrackMapTest, DragPansAndWheelZoomsRoundTheMouseWithoutMovingTheCursor) {
    QSignalSpy requested(&map, &TrackMapView::cursorTimeRequested);
    const QPointF origin = map.pixelOf(0.0, 0.0);
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(&map, QPoint(330, 240));
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(330, 240));
    EXPECT_EQ(requested.count(), 0);  // a drag is no click
    const QPointF moved = map.pixelOf(0.0, 0.0);
    EXPECT_NEAR(moved.x() - origin.x(), 30.0, 1e-6);
    EXPECT_NEAR(moved.y() - origin.y(), 40.0, 1e-6);

    const QPointF mouse(200.0, 150.0);
    const QPointF under = map.metresAt(mouse);
    QWheelEvent wheel(mouse, map.mapToGlobal(mouse), {}, QPoint(0, 240), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&map, &wheel);
    EXPECT_NEAR(map.zoomFactor(), 1.25 * 1.25, 1e-9);
    const QPointF still = map.pixelOf(under.x(), under.y());
    EXPECT_NEAR(still.x(), mouse.x(), 1e-6);
    EXPECT_NEAR(still.y(), mouse.y(), 1e-6);
    // Equal scale on both axes: 100 m east and 100 m north are as long on the screen.
    const QPointF east = map.pixelOf(100.0, 0.0) - map.pixelOf(0.0, 0.0);
    const QPointF north = map.pixelOf(0.0, 100.0) - map.pixelOf(0.0, 0.0);
    EXPECT_NEAR(east.x(), -north.y(), 1e-9);
}

TEST_F(TrackMapTest, ColourBarSpansTheChannelAndExportsWriteWholeFiles) {
    EXPECT_EQ(map.colourChannel().name, "Speed");
    EXPECT_EQ(map.colourChannel().unit, "m/s");
    EXPECT_LT(map.colourMin(), map.colourMax());
    map.setCursorTime(90.0);

    QTemporaryDir dir;
    const QString png = dir.filePath("map.png");
    const QString svg = dir.filePath("map.svg");
    ASSERT_TRUE(ExportMapPng(map, png, QSize(800, 600)).ok);
    ASSERT_TRUE(ExportMapSvg(map, svg).ok);
    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(800, 600));
    // The path is drawn in the colours of the bar: some pixels are far from grey.
    int coloured = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            coloured += std::max({c.red(), c.green(), c.blue()}) -
                            std::min({c.red(), c.green(), c.blue()}) >
                        80;
        }
    EXPECT_GT(coloured, 200);
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg"));
    EXPECT_TRUE(text.contains("Beacon"));
    EXPECT_TRUE(text.trimmed().endsWith("</svg>"));

    // A folder that does not exist: the message names the file, nothing is left behind.
    const QString bad = dir.filePath("missing/map.png");
    const plot::ExportResult failed = ExportMapPng(map, bad);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error.contains(bad));
    EXPECT_FALSE(QFile::exists(bad));
}

// The map and the lap table go by the programs' one writing rule: through a link to the file it
// names, and into a device that takes nothing with the system's reason (a node like /dev/full
// in the test folder, so that a fault cannot replace the real one).
TEST_F(TrackMapTest, ExportsFollowLinksAndGiveTheSystemsReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::link("map-real.svg", dir.filePath("map-link.svg")));
    ASSERT_TRUE(QFile::link("laps-real.csv", dir.filePath("laps-link.csv")));
    const engineering::LapTableData table = engineering::LapTable(*Session());
    ASSERT_TRUE(ExportMapSvg(map, dir.filePath("map-link.svg")).ok);
    ASSERT_TRUE(ExportLapTableCsv(table, dir.filePath("laps-link.csv")).ok);
    EXPECT_TRUE(QFileInfo(dir.filePath("map-link.svg")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath("laps-link.csv")).isSymLink());
    QFile written(dir.filePath("laps-real.csv"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("Lap,Lap Time [s]"));
    EXPECT_GT(QFileInfo(dir.filePath("map-real.svg")).size(), 0);

    const QByteArray full = QFile::encodeName(dir.filePath("full"));
    if (::mknod(full.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    for (const plot::ExportResult& failed : {ExportMapPng(map, dir.filePath("full")),
                                             ExportLapTableCsv(table, dir.filePath("full"))}) {
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.error.toStdString(),
                  QString("Cannot write \"%1\": No space left on device")
                      .arg(dir.filePath("full"))
                      .toStdString());
    }
    struct stat status {};
    ASSERT_EQ(::lstat(full.constData(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// The scale bar is the longest 1, 2 or 5 x 10^k metres that fits the room inside the map's
// frame, never longer (a narrow map gets a short bar, no room none).
TEST(TrackMapScaleBar, LongestRoundLengthThatFits) {
    struct Case {
        double pixelsPerMetre;
        double maxPixels;
        double metres;
    } const cases[] = {
        {1.0, 120.0, 100.0},   // 120 m of room: 100 m
        {0.5, 120.0, 200.0},   // 240 m: 200 m
        {0.1, 120.0, 1000.0},  // 1200 m: 1 km
        {0.2, 120.0, 500.0},   // 600 m: 500 m
        {1.0, 100.0, 100.0},   // exactly 100 m
        {0.26, 40.0, 100.0},   // a narrow map: 153 m of room
        {0.26, 20.0, 50.0},    // 76.9 m
        {40.0, 120.0, 2.0},    // zoomed in: 3 m
        {1.0, 0.0, 0.0},       // no room
        {1.0, -10.0, 0.0},    {0.0, 120.0, 0.0},
    };
    for (const Case& c : cases) {
        const double metres = ScaleBarMetres(c.pixelsPerMetre, c.maxPixels);
        EXPECT_DOUBLE_EQ(metres, c.metres) << c.pixelsPerMetre << " px/m in " << c.maxPixels;
        EXPECT_LE(metres * c.pixelsPerMetre, std::max(0.0, c.maxPixels) + 1e-9);
    }
}

// The path's colours: the latest sample at or before each point (NaN before the first), the
// range over every finite sample of the session, floats read as doubles, and a cancel honoured.
TEST(TrackMapColouring, ValuesAtThePathsPointsAndTheSessionsRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> t;
        std::vector<double> v;
        bool asFloats;
        std::vector<double> points;  // path times
        std::vector<double> expected;
        double min;
        double max;
    };
    const Case cases[] = {
        {"held until the next sample",
         {1, 2, 3},
         {10, 20, 30},
         false,
         {0.5, 1, 1.5, 2.9, 3, 9},
         {nan, 10, 10, 20, 30, 30},
         10,
         30},
        {"range over the whole session, not only the path's span",
         {0, 5, 10},
         {-4, 7, 99},
         false,
         {5, 6},
         {7, 7},
         -4,
         99},
        {"missing values skipped in the range",
         {0, 1, 2},
         {nan, 2.5, -1.5},
         true,
         {0, 1.5},
         {nan, 2.5},
         -1.5,
         2.5},
        {"no samples", {}, {}, false, {0, 1}, {nan, nan}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<float> floats(c.v.begin(), c.v.end());
        plot::Samples samples{c.t, {}, {}};
        if (c.asFloats) {
            samples.vf = floats;
        } else {
            samples.v = c.v;
        }
        const std::optional<PathColouring> got = ColourPath(c.points, samples);
        ASSERT_TRUE(got.has_value()) << c.what;
        ASSERT_EQ(got->values.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(got->values[i])) << c.what << " point " << i;
            } else {
                EXPECT_EQ(got->values[i], c.expected[i]) << c.what << " point " << i;
            }
        }
        EXPECT_EQ(got->min, c.min) << c.what;
        EXPECT_EQ(got->max, c.max) << c.what;
    }
    const std::vector<double> t{0, 1};
    const std::atomic<bool> cancelled{true};
    EXPECT_FALSE(ColourPath(t, plot::Samples{t, t, {}}, &cancelled).has_value());
}

TEST(TrackMapPanel, ColourComboKeepsSpeedAndSwitchesTheColourBar) {
    TrackMapPanel panel;
    panel.map()->setSession(Session());
    const auto channel = [](live::Quantity quantity) {
        auto buffer = std::make_shared<plot::SampleBuffer>();
        const session::SeriesView series = Session()->series(quantity);
        for (std::size_t i = 0; i < series.size(); ++i)
            buffer->append(series.time[i], series.value(i));
        const auto& info = live::QuantityOf(quantity);
        plot::Channel c;
        c.name = QString::fromStdString(std::string(info.caption));
        c.unit = QString::fromStdString(std::string(info.unit));
        c.source = buffer;
        return c;
    };
    panel.setChannels({channel(live::Quantity::LateralAcceleration), channel(live::Quantity::Speed),
                       plot::Channel{}});  // no samples: not offered
    QComboBox* combo = panel.colourCombo();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "Speed [m/s]");
    const double speedMax = panel.map()->colourMax();
    combo->setCurrentIndex(0);
    EXPECT_EQ(panel.map()->colourChannel().unit, "g");
    EXPECT_LT(panel.map()->colourMin(), 0.0);  // left and right turns
    EXPECT_LT(panel.map()->colourMax(), speedMax);
}

TEST(LapTable, BestRowAndDifferencesAndChoosingLapsByClicks) {
    const auto& laps = Session()->laps();
    ASSERT_GE(laps.size(), 2u);
    LapTableView view;
    view.resize(420, 300);
    view.setSession(Session().get());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const LapTableModel& model = view.model();
    ASSERT_EQ(model.rowCount(), static_cast<int>(laps.size()));

    const auto best = std::min_element(laps.begin(), laps.end(), [](const auto& a, const auto& b) {
        return a.duration < b.duration;
    });
    for (int row = 0; row < model.rowCount(); ++row) {
        const session::Lap& lap = laps[static_cast<std::size_t>(row)];
        const bool isBest = lap.number == best->number;
        EXPECT_EQ(model.index(row, LapTableModel::LapColumn).data().toInt(), lap.number);
        EXPECT_NEAR(model.index(row, LapTableModel::DifferenceColumn)
                        .data(LapTableModel::kValueRole)
                        .toDouble(),
                    lap.duration - best->duration, 1e-9);
        const QString difference =
            model.index(row, LapTableModel::DifferenceColumn).data().toString();
        EXPECT_EQ(difference, isBest
                                  ? QString("0.000")
                                  : QString("+%1").arg(lap.duration - best->duration, 0, 'f', 3));
        EXPECT_EQ(
            model.index(row, LapTableModel::LapTimeColumn).data(Qt::FontRole).value<QFont>().bold(),
            isBest);
        EXPECT_EQ(model.index(row, 0).data(Qt::BackgroundRole).isValid(), isBest);
    }
    EXPECT_EQ(FormatLapTime(91.2345), "1:31.235");
    EXPECT_EQ(model.headerData(LapTableModel::MaxSpeedColumn, Qt::Horizontal).toString(),
              "Max Speed\n[m/s]");

    QSignalSpy chosen(&view, &LapTableView::lapChosen);
    QSignalSpy range(&view, &LapTableView::lapRangeChosen);
    QSignalSpy compared(&view, &LapTableView::lapsCompared);
    QTableView* table = view.table();
    const auto rowCentre = [&](int row) { return table->visualRect(model.index(row, 1)).center(); };
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(1));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.front().front().toInt(), laps[1].number);
    ASSERT_EQ(range.count(), 1);
    EXPECT_DOUBLE_EQ(range.front()[0].toDouble(), laps[1].start);
    EXPECT_DOUBLE_EQ(range.front()[1].toDouble(), laps[1].start + laps[1].duration);

    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(0));
    ASSERT_EQ(compared.count(), 1);
    const bool firstFaster = laps[0].duration < laps[1].duration;
    EXPECT_EQ(compared.front()[0].toInt(), firstFaster ? laps[0].number : laps[1].number);
    EXPECT_EQ(compared.front()[1].toInt(), firstFaster ? laps[1].number : laps[0].number);
    EXPECT_EQ(chosen.count(), 1);  // two laps chosen are compared, not zoomed to

    QTemporaryDir dir;
    const QString csv = dir.filePath("laps.csv");
    ASSERT_TRUE(ExportLapTableCsv(model.table(), csv).ok);
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(laps.size() + 1));
    // The columns shown, three equal sectors by default among them.
    EXPECT_EQ(lines[0].trimmed(),
              "Lap,Lap Time [s],Difference [s],Maximum Speed [m/s],Best,S1 [s],S2 [s],S3 [s]");
}

TEST(LapOverlay, DeltaTraceStartsAtZeroAndEndsAtTheLapTimeDifference) {
    const auto& laps = Session()->laps();
    ASSERT_GE(laps.size(), 2u);
    const session::Lap& a = laps[0];
    const session::Lap& b = laps[1];
    LapOverlayView view;
    view.resize(800, 500);
    view.setSession(Session());
    ASSERT_TRUE(view.compareLaps(a.number, b.number));
    plot::PlotView& plot = view.plot();
    EXPECT_FALSE(plot.timeAxis());
    ASSERT_EQ(plot.paneCount(), 2);
    ASSERT_EQ(plot.channels(0).size(), 2u);  // the two laps' speeds
    ASSERT_EQ(plot.channels(1).size(), 1u);
    const plot::Samples delta = plot.channels(1)[0].source->samples();
    ASSERT_GT(delta.size(), 1000u);  // metres of a lap, one point a metre

    // Distances from 0 in 1 m steps; at the start both laps are at their lap time 0.
    EXPECT_DOUBLE_EQ(delta.t[0], 0.0);
    EXPECT_DOUBLE_EQ(delta.t[1], LapOverlayView::kStep);
    EXPECT_NEAR(delta.v[0], 0.0, 1e-9);
    // At the last metre both laps cover, the difference is about the lap time difference.
    EXPECT_NEAR(delta.v[delta.size() - 1], b.duration - a.duration, 0.25);
    // Half way it lies between (neither lap gains a second in one metre).
    for (std::size_t i = 1; i < delta.size(); ++i)
        ASSERT_LT(std::abs(delta.v[i] - delta.v[i - 1]), 0.05) << "at " << delta.t[i] << " m";
    // The grid ends at the shorter lap's distance (engineering's, the one distance).
    const double shorter = std::min(engineering::LapDistance(*Session(), a.number).total(),
                                    engineering::LapDistance(*Session(), b.number).total());
    EXPECT_NEAR(delta.t[delta.size() - 1], shorter, LapOverlayView::kStep);

    // The cursor both ways: a click at 1000 m asks for the time the reference lap passed it;
    // that time puts the overlay's cursor back at 1000 m.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy requested(&view, &LapOverlayView::cursorTimeRequested);
    const int x = static_cast<int>(std::lround(plot.xOf(1000.0)));
    QTest::mouseClick(&plot, Qt::LeftButton, {}, QPoint(x, plot.height() / 3));
    ASSERT_EQ(requested.count(), 1);
    const double clicked = plot.cursorTime();  // the distance under the pixel
    const double t = requested.front().front().toDouble();
    EXPECT_GT(t, a.start);
    EXPECT_LT(t, a.start + a.duration);
    view.setCursorTime(-1.0);
    EXPECT_FALSE(plot.hasCursor());
    view.setCursorTime(t);
    EXPECT_NEAR(plot.cursorTime(), clicked, 0.01);
    EXPECT_EQ(requested.count(), 1);  // the session's cursor is not sent back

    EXPECT_FALSE(view.compareLaps(a.number, 999));
    EXPECT_EQ(plot.paneCount(), 0);
    EXPECT_TRUE(view.title().contains("999"));
}

// Four laps of two sessions: one pane per channel with a trace per lap, the differences to the
// reference chosen, by distance or by lap time.
TEST(LapOverlay, FourLapsOfTwoSessionsAgainstAChosenReference) {
    const auto other = SimulatedSession(400.0, 99);
    ASSERT_GE(other->laps().size(), 2u);
    const auto& laps = Session()->laps();
    const std::vector<OverlayLap> chosen = {
        {Session(), laps[0].number, QStringLiteral("a.k2cap: lap %1").arg(laps[0].number)},
        {Session(), laps[1].number, QStringLiteral("a.k2cap: lap %1").arg(laps[1].number)},
        {other, other->laps()[0].number, QStringLiteral("b.k2cap: lap 1")},
        {other, other->laps()[1].number, QStringLiteral("b.k2cap: lap 2")},
    };
    LapOverlayView view;
    view.resize(900, 600);
    view.setSession(Session());
    ASSERT_TRUE(view.compareLapSet(chosen, 2));
    plot::PlotView& plot = view.plot();
    ASSERT_EQ(plot.paneCount(), 2);
    EXPECT_EQ(plot.channels(0).size(), 4u);  // the four laps' speeds
    ASSERT_EQ(plot.channels(1).size(), 3u);  // three differences to the reference
    EXPECT_EQ(plot.channels(1)[0].name, "Time Difference a.k2cap: lap 1 - b.k2cap: lap 1");
    EXPECT_NE(plot.channels(0)[0].colour, plot.channels(0)[1].colour);
    EXPECT_EQ(plot.channels(0)[3].colour, plot.channels(1)[2].colour);  // one colour a lap
    EXPECT_TRUE(view.title().contains("b.k2cap: lap 1")) << view.title().toStdString();

    view.setReference(0);
    EXPECT_EQ(plot.channels(1)[0].name, "Time Difference a.k2cap: lap 2 - a.k2cap: lap 1");
    view.setChannels({channels::QuantityId(live::Quantity::Speed),
                      channels::QuantityId(live::Quantity::LateralAcceleration)});
    EXPECT_EQ(plot.paneCount(), 3);
    view.setAxis(engineering::OverlayAxis::Time);
    const plot::Samples speed = plot.channels(0)[0].source->samples();
    ASSERT_GT(speed.size(), 100u);
    EXPECT_LT(speed.t[1], 0.5);  // lap time, not metres
    EXPECT_NEAR(speed.t[speed.size() - 1], laps[0].duration, 2 * LapOverlayView::kTimeStep);

    // A channel of the session's own list (a math channel, say) is laid over as a recorded one
    // is, on the same grid; the other session has no such channel and no trace of it.
    std::vector<channels::ChannelSpec> list = channels::SessionChannels(Session());
    const session::SeriesView recorded = Session()->series(live::Quantity::Speed);
    auto doubled = std::make_shared<plot::SampleBuffer>();
    for (std::size_t i = 0; i < recorded.size(); ++i)
        doubled->append(recorded.time[i], 2.0 * recorded.value(i));
    channels::ChannelSpec twice;
    twice.id = QStringLiteral("Twice [m/s]");
    twice.caption = QStringLiteral("Twice");
    twice.unit = QStringLiteral("m/s");
    twice.samples = recorded.size();
    twice.source = doubled;
    list.push_back(twice);
    view.setSessionChannels(Session(), list);
    view.setChannels({twice.id, channels::QuantityId(live::Quantity::Speed)});
    ASSERT_EQ(plot.paneCount(), 3);
    ASSERT_EQ(plot.channels(0).size(), 2u);
    EXPECT_EQ(plot.channels(0)[1].name, "Twice a.k2cap: lap " + QString::number(laps[1].number));
    const plot::Samples twiceTrace = plot.channels(0)[1].source->samples();
    const plot::Samples speedTrace = plot.channels(1)[1].source->samples();
    ASSERT_EQ(twiceTrace.size(), speedTrace.size());
    for (std::size_t i = 0; i < twiceTrace.size(); i += 97) {
        EXPECT_EQ(twiceTrace.t[i], speedTrace.t[i]);
        EXPECT_DOUBLE_EQ(twiceTrace.v[i], 2.0 * speedTrace.v[i]);
    }

    // Nine laps: the first eight are laid over each other.
    std::vector<OverlayLap> nine;
    for (int k = 0; k < 9; ++k) nine.push_back(chosen[static_cast<std::size_t>(k % 4)]);
    ASSERT_TRUE(view.compareLapSet(nine, 0));
    EXPECT_EQ(view.laps().size(), static_cast<std::size_t>(LapOverlayView::kMaxLaps));
}

}  // namespace
}  // namespace trackviews
