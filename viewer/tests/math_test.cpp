// SPDX-License-Identifier: GPL-3.0-or-later
// Math channels, the XY plot and the histogram in the window offscreen, over a capture of the
// simulated unit: a math file with a bad line, a math channel built on a display unit channel,
// on the plots and in the wide CSV; the G-G button; two laps' histograms; and the pictures of
// the command line.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCommandLineParser>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cmath>
#include <numeric>

#include "analysisviews/histogramview.h"
#include "analysisviews/panels.h"
#include "analysisviews/xyplotview.h"
#include "fixtures.h"
#include "viewer/analysisexport.h"
#include "viewer/distributionviews.h"
#include "viewer/engineeringviews.h"
#include "viewer/mathviews.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace {

using viewer_test::SimFiles;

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
    EXPECT_NE(window.mathViews()->evaluated(), before);
    EXPECT_GE(channels::PaneOfChannel(*window.plotView(), kmh->id), 0);
}

TEST_F(MathViewsTest, XyAndHistogramTabs) {
    viewer::ViewerWindow window;
    ASSERT_TRUE(viewer_test::OpenAndWait(window, SimFiles().capture));
    auto* xy = window.findChild<analysisviews::XyPanel*>();
    auto* histogram = window.findChild<analysisviews::HistogramPanel*>();
    ASSERT_NE(xy, nullptr);
    ASSERT_NE(histogram, nullptr);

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

    // The pictures.
    const QString png = m_dir.filePath(QStringLiteral("gg.png"));
    ASSERT_TRUE(viewer::ExportXy(*xy->view(), png, {800, 600}).ok);
    EXPECT_EQ(QImage(png).size(), QSize(800, 600));
    const QString svg = m_dir.filePath(QStringLiteral("h.svg"));
    ASSERT_TRUE(viewer::ExportHistogram(*histogram->view(), svg, {640, 480}).ok);
    EXPECT_TRUE(viewer_test::ReadAll(svg).contains("<svg"));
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
    const QString good = viewer_test::WriteBytes(m_dir, QStringLiteral("good.math"),
                                                 "Speed [km/h] = 3.6 * \"Speed [m/s]\"\n");
    QFile::remove(out);
    const viewer::CommandResult panes = run({"--export-png", out, "--math", good});
    EXPECT_EQ(panes.status, 0) << panes.message.toStdString();
    EXPECT_EQ(QImage(out).size(), QSize(640, 480));
}

}  // namespace
