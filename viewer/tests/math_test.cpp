// SPDX-License-Identifier: GPL-3.0-or-later
// Math channels, the XY plot and the histogram in the window offscreen, over a capture of the
// simulated unit: a math file with a bad line, a math channel built on a display unit channel,
// on the plots and in the wide CSV; the G-G button; two laps' histograms; and the pictures of
// the command line.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCommandLineParser>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "analysisviews/histogramview.h"
#include "analysisviews/panels.h"
#include "analysisviews/xyplotview.h"
#include "engineering/laps.h"
#include "fixtures.h"
#include "plot/plotview.h"
#include "trackviews/lapoverlayview.h"
#include "trackviews/laptable.h"
#include "viewer/analysisexport.h"
#include "viewer/circuitviews.h"
#include "viewer/distributionviews.h"
#include "viewer/engineeringviews.h"
#include "viewer/mathviews.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace {

using viewer_test::SimFiles;

// The math channels are evaluated off the GUI thread: true once their values are the
// document's.
bool WaitForMath(viewer::ViewerWindow& window) {
    QSignalSpy done(window.mathViews(), &viewer::MathViews::mathChannelsEvaluated);
    for (int i = 0; i < 200 && window.mathViews()->evaluating(); ++i) done.wait(50);
    return !window.mathViews()->evaluating() && window.mathViews()->evaluated() != nullptr;
}

constexpr const char* kMath =
    "# kilometres an hour, from the display unit's channel and from the stream\n"
    "Speed [km/h] = 3.6 * \"Speed [m/s]\"\n"
    "Twice [KPH] = 2 * \"Speed [KPH]\"\n"
    "Typo [] = 1 + \"Sped [m/s]\"\n";
constexpr const char* kChannels = "3,GPS speed,km/h,speed,Speed,SPD,KPH,1,10,50,0,0,1,0\n";

class MathViewsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("DashToolsTest"));
        QCoreApplication::setApplicationName(QStringLiteral("Ketra2ViewerMathTest"));
        QSettings().clear();
        ASSERT_TRUE(m_dir.isValid());
        m_math = viewer_test::WriteBytes(m_dir, QStringLiteral("car.math"), kMath);
        m_csv = viewer_test::WriteBytes(m_dir, QStringLiteral("car.csv"), kChannels);
    }

    // A math file of one channel without problems: "Speed [km/h]".
    [[nodiscard]] QString goodMath() const {
        return viewer_test::WriteBytes(m_dir, QStringLiteral("good.math"),
                                       "Speed [km/h] = 3.6 * \"Speed [m/s]\"\n");
    }
    // The capture open in `window`, with goodMath()'s channel evaluated over it.
    void openWithGoodMath(viewer::ViewerWindow& window) const {
        const QString good = goodMath();
        ASSERT_TRUE(viewer_test::OpenAndWait(window, SimFiles().capture));
        ASSERT_TRUE(window.mathViews()->openMathFile(good));
        ASSERT_TRUE(WaitForMath(window));
    }

    QTemporaryDir m_dir;
    QString m_math;
    QString m_csv;
};

TEST_F(MathViewsTest, MathChannelsEverywhereAChannelIs) {
    viewer::ViewerWindow window;
    ASSERT_TRUE(window.engineering()->openConfiguration(m_csv));
    ASSERT_TRUE(viewer_test::OpenAndWait(window, SimFiles().capture));
    QString problems;
    ASSERT_TRUE(window.mathViews()->openMathFile(m_math, &problems));
    EXPECT_EQ(problems.toStdString(),
              "car.math: line 4, column 15: no channel named \"Sped [m/s]\"");
    // The names are checked at once; the values come from a thread of their own, later.
    EXPECT_TRUE(window.mathViews()->evaluating());
    EXPECT_EQ(window.document().channel(QStringLiteral("Speed [km/h]")), nullptr);
    ASSERT_TRUE(WaitForMath(window));

    const viewer::SessionDocument& document = window.document();
    const channels::ChannelSpec* kmh = document.channel(QStringLiteral("Speed [km/h]"));
    const channels::ChannelSpec* twice = document.channel(QStringLiteral("Twice [KPH]"));
    ASSERT_NE(kmh, nullptr);
    ASSERT_NE(twice, nullptr);  // built on the display unit's channel
    EXPECT_EQ(kmh->group, viewer::MathGroup());
    EXPECT_EQ(document.channel(QStringLiteral("Typo []")), nullptr);
    const plot::Samples speed = document.channel(QStringLiteral("Speed [m/s]"))->source->samples();
    const plot::Samples k = kmh->source->samples();
    ASSERT_EQ(k.size(), speed.size());
    EXPECT_NEAR(k.v[k.size() / 2], 3.6 * speed.vf[k.size() / 2], 1e-9);
    const plot::Samples t = twice->source->samples();
    ASSERT_GT(t.size(), 100u);
    EXPECT_NEAR(t.v[t.size() / 2], 2 * k.v[t.size() / 2], 1e-3);

    // On the plots and in the wide CSV.
    ASSERT_TRUE(window.showChannel(kmh->id));
    QSignalSpy exported(&window, &viewer::ViewerWindow::exportFinished);
    const QString csv = m_dir.filePath(QStringLiteral("wide.csv"));
    viewer::CsvRequest request;
    request.rate = 1.0;
    ASSERT_TRUE(window.exportCsv(csv, request, true));
    ASSERT_TRUE(exported.wait(10000));
    const QByteArray header = viewer_test::ReadAll(csv).split('\n').first();
    EXPECT_TRUE(header.endsWith(",Speed [km/h]")) << header.toStdString();

    // A new session: evaluated again, still on the plots.
    const auto before = window.mathViews()->evaluated();
    ASSERT_TRUE(viewer_test::OpenAndWait(window, SimFiles().raw));
    ASSERT_TRUE(WaitForMath(window));
    EXPECT_NE(window.mathViews()->evaluated(), before);
    // By its id: the channel list is the new session's, `kmh` pointed into the one before.
    EXPECT_GE(channels::PaneOfChannel(*window.plotView(), QStringLiteral("Speed [km/h]")), 0);
}

TEST_F(MathViewsTest, XyAndHistogramTabs) {
    viewer::ViewerWindow window;
    ASSERT_TRUE(viewer_test::OpenAndWait(window, SimFiles().capture));
    auto* xy = window.findChild<analysisviews::XyPanel*>();
    auto* histogram = window.findChild<analysisviews::HistogramPanel*>();
    ASSERT_NE(xy, nullptr);
    ASSERT_NE(histogram, nullptr);
    // Points and bins wait until their tab comes on top.
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("Views"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(xy->view()->data().x.empty());
    EXPECT_TRUE(histogram->view()->data().series.empty());
    tabs->setCurrentWidget(xy);
    EXPECT_GT(xy->view()->data().x.size(), 1000u);
    EXPECT_TRUE(histogram->view()->data().series.empty());

    // The G-G diagram by default and from its button, with its circles.
    xy->xCombo()->setCurrentText(channels::QuantityId(live::Quantity::Speed));
    EXPECT_FALSE(viewer::IsGg(xy->choice()));
    xy->ggButton()->click();
    EXPECT_TRUE(viewer::IsGg(xy->choice()));
    const analysisviews::XyData& gg = xy->view()->data();
    EXPECT_EQ(gg.circles, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(gg.colourTitle, channels::QuantityId(live::Quantity::Speed));
    const std::size_t all = gg.x.size();
    ASSERT_GT(all, 1000u);
    // A lap has fewer points than the session.
    analysisviews::SelectStretch(*xy->stretchCombo(), {analysisviews::Stretch::Kind::Lap, 1});
    EXPECT_LT(xy->view()->data().x.size(), all / 2);
    EXPECT_GT(xy->view()->data().x.size(), 100u);

    // Two laps side by side, each adding up to 100 % of its time.
    tabs->setCurrentWidget(histogram);
    analysisviews::SelectStretch(*histogram->firstCombo(), {analysisviews::Stretch::Kind::Lap, 1});
    histogram->secondCombo()->setCurrentIndex(
        histogram->secondCombo()->findText(QStringLiteral("Lap 2")));
    const analysisviews::HistogramData& h = histogram->view()->data();
    ASSERT_EQ(h.series.size(), 2u);
    EXPECT_EQ(h.series[1].name, QStringLiteral("Lap 2"));
    EXPECT_EQ(h.series[0].binWidth, h.series[1].binWidth);
    for (const auto& s : h.series) {
        EXPECT_NEAR(std::accumulate(s.percent.begin(), s.percent.end(), 0.0), 100.0, 1e-9);
    }

    // The plots' "Show All Values" is theirs too, one right click away.
    QAction* allValues = window.plotView()->allValuesAction();
    for (QWidget* view :
         {static_cast<QWidget*>(xy->view()), static_cast<QWidget*>(histogram->view())}) {
        EXPECT_EQ(view->contextMenuPolicy(), Qt::ActionsContextMenu);
        EXPECT_TRUE(view->actions().contains(allValues));
    }
    EXPECT_FALSE(xy->view()->allValues());
    allValues->trigger();
    EXPECT_TRUE(xy->view()->allValues());
    allValues->trigger();
    EXPECT_FALSE(xy->view()->allValues());

    // The pictures.
    const QString png = m_dir.filePath(QStringLiteral("gg.png"));
    ASSERT_TRUE(viewer::ExportXy(*xy->view(), png, {800, 600}).ok);
    EXPECT_EQ(QImage(png).size(), QSize(800, 600));
    const QString svg = m_dir.filePath(QStringLiteral("h.svg"));
    ASSERT_TRUE(viewer::ExportHistogram(*histogram->view(), svg, {640, 480}).ok);
    EXPECT_TRUE(viewer_test::ReadAll(svg).contains("<svg"));
}

// One false value that passed every rule among a thousand real ones: the XY plot's axes, its
// colour scale and the histogram's bins leave it out, as the time plots' value axes do, and
// take it in with "Show All Values". More such values are data and stay in.
TEST(DistributionAxes, ALoneAcceptedOutlierIsLeftOutUnlessAllValuesAreShown) {
    enum class Axis { X, Y, Colour };
    struct Case {
        const char* name;
        Axis axis;
        std::vector<double> outliers;  // put in from the 500th point on
        bool leftOut;
    };
    const Case cases[] = {
        {"a false lateral acceleration of 67 g", Axis::X, {67.0}, true},
        {"a false value far below", Axis::Y, {-1e7}, true},
        {"a false speed on the colour scale", Axis::Colour, {1e7}, true},
        {"twenty values are data", Axis::X, std::vector<double>(20, 5.0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        analysisviews::XyData data;
        data.colourTitle = QStringLiteral("Speed [m/s]");
        for (int i = 0; i < 1000; ++i) {
            data.x.push_back(1.5 * std::sin(i / 40.0));
            data.y.push_back(std::cos(i / 40.0));
            data.colour.push_back(30.0 + 20.0 * std::sin(i / 90.0));
        }
        std::vector<double>& values =
            c.axis == Axis::X ? data.x : (c.axis == Axis::Y ? data.y : data.colour);
        const auto [bodyLo, bodyHi] = std::minmax_element(values.begin(), values.end());
        const double lo = *bodyLo;
        const double hi = *bodyHi;
        for (std::size_t k = 0; k < c.outliers.size(); ++k) values[500 + k] = c.outliers[k];
        const double outlier = c.outliers.front();

        for (const bool all : {false, true}) {
            const analysisviews::XyExtents e = analysisviews::ExtentsOf(data, all);
            ASSERT_TRUE(e.colour.has_value());
            const double extentLo =
                c.axis == Axis::X ? e.xLo : (c.axis == Axis::Y ? e.yLo : e.colour->lo);
            const double extentHi =
                c.axis == Axis::X ? e.xHi : (c.axis == Axis::Y ? e.yHi : e.colour->hi);
            if (!all && c.leftOut) {
                // The axis spans the real values, no more.
                EXPECT_NEAR(extentLo, lo, 1e-3 * (hi - lo));
                EXPECT_NEAR(extentHi, hi, 1e-3 * (hi - lo));
                EXPECT_EQ(e.outside, c.axis == Axis::Colour ? 0u : 1u);
            } else {
                EXPECT_LE(extentLo, std::min(lo, outlier));
                EXPECT_GE(extentHi, std::max(hi, outlier));
                EXPECT_EQ(e.outside, 0u);
            }
        }
    }

    // The histogram of a minute of speed at 50 Hz with one false 10,000 km/s: the bins of the
    // real speeds, at the width they have without it; the false value's 20 ms said apart.
    auto speed = std::make_shared<plot::SampleBuffer>();
    auto clean = std::make_shared<plot::SampleBuffer>();
    for (int i = 0; i < 3000; ++i) {
        const double v = 30.0 + 25.0 * std::sin(i / 300.0);
        clean->append(i / 50.0, v);
        speed->append(i / 50.0, i == 1500 ? 1e7 : v);
    }
    const session::Session none;
    analysisviews::HistogramChoice choice;
    choice.channel = QStringLiteral("Speed [m/s]");
    choice.first = {analysisviews::Stretch::Kind::Shown};
    const auto histogram = [&](const std::shared_ptr<plot::SampleBuffer>& source, bool all) {
        channels::ChannelSpec spec;
        spec.id = choice.channel;
        spec.samples = 3000;
        spec.source = source;
        const analysisviews::HistogramData d =
            viewer::MakeHistogramData({spec}, none, choice, 0.0, 60.0, nullptr, nullptr, all);
        EXPECT_EQ(d.series.size(), 1u);
        return d.series.front();
    };
    const analysisviews::HistogramSeries reference = histogram(clean, false);
    const analysisviews::HistogramSeries robust = histogram(speed, false);
    const analysisviews::HistogramSeries all = histogram(speed, true);
    EXPECT_EQ(robust.binWidth, reference.binWidth);
    EXPECT_EQ(robust.origin, reference.origin);
    EXPECT_EQ(robust.percent.size(), reference.percent.size());
    EXPECT_NEAR(robust.percentOutside, 100.0 * 0.02 / 60.0, 1e-9);
    EXPECT_NEAR(
        std::accumulate(robust.percent.begin(), robust.percent.end(), 0.0) + robust.percentOutside,
        100.0, 1e-9);
    EXPECT_GT(all.origin + static_cast<double>(all.percent.size()) * all.binWidth, 1e7);
    EXPECT_EQ(all.percentOutside, 0.0);
}

// A math channel is one of the document's channels: the lap overlay lays it over, the lap
// table gives its statistics per lap, as for the recorded channel it scales.
TEST_F(MathViewsTest, MathChannelsInTheOverlayAndTheLapStatistics) {
    viewer::ViewerWindow window;
    ASSERT_NO_FATAL_FAILURE(openWithGoodMath(window));
    auto* views = window.findChild<viewer::CircuitViews*>();
    ASSERT_NE(views, nullptr);
    const auto laps = window.document().session()->laps();
    ASSERT_GE(laps.size(), 2u);

    // The overlay: "Add a channel..." offers the math channel; its traces are 3.6 times the
    // speed's, lap by lap, on the same grid.
    ASSERT_TRUE(views->lapTable()->compareLaps(laps[0].number, laps[1].number));
    trackviews::LapOverlayView& overlay = *views->overlay();
    auto* add = overlay.findChild<QComboBox*>(QStringLiteral("OverlayAddChannel"));
    ASSERT_NE(add, nullptr);
    const int item = add->findText(QStringLiteral("Speed [km/h]"));
    ASSERT_GT(item, 0);
    add->setCurrentIndex(item);
    emit add->activated(item);
    ASSERT_EQ(overlay.channels(),
              (QStringList{QStringLiteral("Speed [m/s]"), QStringLiteral("Speed [km/h]")}));
    ASSERT_EQ(overlay.plot().paneCount(), 3);
    for (std::size_t lap = 0; lap < 2; ++lap) {
        const plot::Samples ms = overlay.plot().channels(0)[lap].source->samples();
        const plot::Samples kmh = overlay.plot().channels(1)[lap].source->samples();
        ASSERT_EQ(kmh.size(), ms.size());
        ASSERT_GT(kmh.size(), 100u);
        for (std::size_t i = 0; i < kmh.size(); i += 50) {
            EXPECT_EQ(kmh.t[i], ms.t[i]);
            EXPECT_NEAR(kmh.v[i], 3.6 * ms.v[i], 1e-9);
        }
    }

    // The lap table's statistics of both, as the user picks them.
    auto* stats = views->lapTable()->findChild<QComboBox*>(QStringLiteral("LapStatistics"));
    ASSERT_NE(stats, nullptr);
    for (const QString& id : {QStringLiteral("Speed [m/s]"), QStringLiteral("Speed [km/h]")}) {
        const int index = stats->findData(id);
        ASSERT_GT(index, 1) << id.toStdString();
        emit stats->activated(index);
    }
    const auto checkStatistics = [&] {
        const engineering::LapTableData& table = views->lapTable()->model().table();
        ASSERT_EQ(table.stats, (std::vector<std::string>{"Speed [m/s]", "Speed [km/h]"}));
        ASSERT_FALSE(table.rows.empty());
        for (const engineering::LapRow& row : table.rows) {
            ASSERT_EQ(row.stats.size(), 2u);
            EXPECT_GT(row.stats[0].max, row.stats[0].min);
            EXPECT_NEAR(row.stats[1].min, 3.6 * row.stats[0].min, 1e-9);
            EXPECT_NEAR(row.stats[1].mean, 3.6 * row.stats[0].mean, 1e-9);
            EXPECT_NEAR(row.stats[1].max, 3.6 * row.stats[0].max, 1e-9);
        }
        // Its columns follow the sectors.
        const int columns = views->lapTable()->model().columnCount();
        EXPECT_EQ(views->lapTable()->model().headerData(columns - 1, Qt::Horizontal).toString(),
                  QStringLiteral("Speed [km/h]\nmax"));
    };
    checkStatistics();
    // Another file: the statistics are of its laps, the math channel evaluated over it.
    ASSERT_TRUE(viewer_test::OpenAndWait(window, SimFiles().raw));
    ASSERT_TRUE(WaitForMath(window));
    checkStatistics();
}

// Histograms of two sessions side by side: the session beside is read with the window's
// math channels, so that the same capture beside itself gives the same bars.
TEST_F(MathViewsTest, HistogramsOfTwoSessions) {
    viewer::ViewerWindow window;
    ASSERT_NO_FATAL_FAILURE(openWithGoodMath(window));
    auto* views = window.findChild<viewer::DistributionViews*>();
    ASSERT_NE(views, nullptr);
    QSignalSpy opened(views, &viewer::DistributionViews::otherSessionOpened);
    ASSERT_TRUE(views->openOtherSession(SimFiles().capture));
    ASSERT_TRUE(opened.wait(10000));
    ASSERT_TRUE(opened.first().first().toBool()) << opened.first().last().toString().toStdString();

    analysisviews::HistogramPanel& panel = *views->histogramPanel();
    window.findChild<QTabWidget*>(QStringLiteral("Views"))->setCurrentWidget(&panel);
    panel.channelCombo()->setCurrentText(QStringLiteral("Speed [km/h]"));
    analysisviews::SelectStretch(*panel.firstCombo(), {analysisviews::Stretch::Kind::Lap, 2});
    const int beside = panel.secondCombo()->findText(QStringLiteral("sim.k2cap: Lap 2"));
    ASSERT_GT(beside, 0);
    panel.secondCombo()->setCurrentIndex(beside);
    const analysisviews::HistogramData& h = panel.view()->data();
    ASSERT_EQ(h.series.size(), 2u);
    EXPECT_EQ(h.series[1].name, QStringLiteral("sim.k2cap: Lap 2"));
    ASSERT_FALSE(h.series[0].percent.empty());
    EXPECT_EQ(h.series[1].origin, h.series[0].origin);
    EXPECT_EQ(h.series[1].percent, h.series[0].percent);
    EXPECT_NEAR(std::accumulate(h.series[1].percent.begin(), h.series[1].percent.end(), 0.0), 100.0,
                1e-9);
    // The session beside's whole session differs from one lap of this one.
    panel.secondCombo()->setCurrentIndex(
        panel.secondCombo()->findText(QStringLiteral("sim.k2cap: Whole session")));
    EXPECT_NE(panel.view()->data().series[1].percent, h.series[0].percent);

    // A file that cannot be read is told, and the session beside stays.
    opened.clear();
    ASSERT_TRUE(views->openOtherSession(m_dir.filePath(QStringLiteral("none.k2cap"))));
    ASSERT_TRUE(opened.wait(10000));
    EXPECT_FALSE(opened.first().first().toBool());
    EXPECT_NE(views->otherSession(), nullptr);
}

TEST_F(MathViewsTest, CommandLinePictures) {
    const auto run = [&](QStringList arguments) {
        QCommandLineParser parser;
        const QCommandLineOption png(QStringLiteral("export-png"), {}, QStringLiteral("out"));
        parser.addOption(png);
        const viewer::AnalysisOptions analysis(parser);
        arguments.prepend(QStringLiteral("Ketra2Viewer"));
        EXPECT_TRUE(parser.parse(arguments)) << parser.errorText().toStdString();
        viewer::PngRequest request;
        request.output = parser.value(png);
        request.input = SimFiles().capture;
        request.size = {640, 480};
        const QString misuse = analysis.misuse(parser, parser.isSet(png));
        if (!misuse.isEmpty()) return viewer::CommandResult{64, misuse};
        return analysis.runExport(parser, request);
    };
    const QString out = m_dir.filePath(QStringLiteral("out.png"));
    struct Case {
        QStringList arguments;
        int status;
        const char* message;  // in the message
    } cases[] = {
        {{"--export-png", out, "--gg"}, 0, ""},
        {{"--export-png", out, "--xy", "Speed [m/s],Channel 1 [V],Lateral Acceleration [g]",
          "--lap", "1"},
         0,
         ""},
        {{"--export-png", out, "--histogram", "Speed [km/h]", "--math", m_math},
         1,
         "line 4, column 15"},
        {{"--export-png", out, "--histogram", "Speed [m/s]", "--bin-width", "2", "--lap", "1",
          "--beside-lap", "2"},
         0,
         ""},
        // Beside it, a lap of another file, or all of it.
        {{"--export-png", out, "--histogram", "Speed [m/s]", "--lap", "1", "--beside-file",
          SimFiles().raw, "--beside-lap", "2"},
         0,
         ""},
        {{"--export-png", out, "--histogram", "Speed [m/s]", "--beside-file", SimFiles().raw},
         0,
         ""},
        {{"--export-png", out, "--histogram", "Speed [m/s]", "--beside-file", SimFiles().raw,
          "--beside-lap", "99"},
         64,
         "sim.bin has no lap 99"},
        {{"--export-png", out, "--histogram", "Speed [m/s]", "--beside-file",
          m_dir.filePath(QStringLiteral("none.k2cap"))},
         2,
         "none.k2cap"},
        {{"--export-png", out, "--gg", "--beside-file", SimFiles().raw}, 64, "--beside-file"},
        {{"--export-png", out, "--histogram", "Nothing [x]"}, 64, "no channel named Nothing [x]"},
        {{"--export-png", out, "--gg", "--lap", "99"}, 64, "has no lap 99"},
        {{"--export-png", out, "--gg", "--histogram", "Speed [m/s]"}, 64, "one of"},
        {{"--export-png", out, "--bin-width", "2"}, 64, "--bin-width"},
        {{"--gg"}, 64, "go with --export-png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QFile::remove(out);
        const viewer::CommandResult result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(QString::fromLatin1(c.message)))
            << result.message.toStdString();
        EXPECT_EQ(QFile::exists(out), c.status == 0);
    }
    // With the display unit's channels, the math channel built on one draws.
    {
        QCommandLineParser parser;
        const QCommandLineOption png(QStringLiteral("export-png"), {}, QStringLiteral("out"));
        parser.addOption(png);
        const viewer::AnalysisOptions analysis(parser);
        ASSERT_TRUE(parser.parse(
            {"Ketra2Viewer", "--export-png", out, "--histogram", "Twice [KPH]", "--math", m_math}));
        viewer::PngRequest request;
        request.input = SimFiles().capture;
        request.output = out;
        request.size = {640, 480};
        request.config = m_csv;
        const viewer::CommandResult withConfig = analysis.runExport(parser, request);
        EXPECT_EQ(withConfig.status, 1);  // the typo of line 4 is still there
        EXPECT_TRUE(withConfig.message.contains(QStringLiteral("line 4, column 15")));
        EXPECT_FALSE(withConfig.message.contains(QStringLiteral("KPH")))
            << withConfig.message.toStdString();
    }
    // Math channels without problems, drawn on panes.
    const QString good = goodMath();
    QFile::remove(out);
    const viewer::CommandResult panes = run({"--export-png", out, "--math", good});
    EXPECT_EQ(panes.status, 0) << panes.message.toStdString();
    EXPECT_EQ(QImage(out).size(), QSize(640, 480));
}

}  // namespace
