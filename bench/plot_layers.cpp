// SPDX-License-Identifier: GPL-3.0-or-later
// The plotting layer by measurement: the same redraw (40 channels over one hour, bench/
// plot_data.h, 8 stacked panes of 5 channels, 1600 x 900 QImage, offscreen) in the plot panes
// (our QPainter widget, the baseline of this run), in Qt Charts and in QCustomPlot. Each timed
// redraw follows a change of the time range (alternating between two ranges that both show the
// whole hour), so every layer recomputes what it draws as it would after a pan or zoom.

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "bench/plot_data.h"
#include "plot/plotview.h"

#ifdef HAVE_QT_CHARTS
#include <QChart>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QValueAxis>
#endif
#ifdef HAVE_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

namespace {

using benchplot::kChannels;
using benchplot::kHeight;
using benchplot::kPanes;
using benchplot::kSeconds;
using benchplot::kWidth;
using benchplot::TheHour;

// The time range of iteration i: the whole hour, shifted by a millisecond every other time.
double Shift(std::int64_t i) {
    // Even iterations give 0 to 3600 s and odd ones 0.001 to 3600.001 s, so two redraws in a row
    // never ask for the same range.
    return i % 2 == 0 ? 0.0 : 1e-3;
}

// The set-up before the loop is not timed, but the library may call the whole function several
// times while it looks for an iteration count. Here no point list is built: each channel gets a
// HourSource that refers to the shared hour by its channel number.
void BM_PlotPanes(benchmark::State& state) {
    plot::PlotView view;
    view.resize(kWidth, kHeight);
    for (int c = 0; c < kChannels; ++c) {
        plot::Channel channel;
        channel.name = QStringLiteral("Channel %1").arg(c + 1);
        channel.unit = QStringLiteral("V");
        channel.source = std::make_shared<benchplot::HourSource>(c);
        // Channels are dealt round the panes, so 0, 8, 16, 24 and 32 share pane 0. While pane c %
        // kPanes does not exist yet, the index passed is paneCount(), one past the last pane.
        view.addChannel(c % kPanes < view.paneCount() ? c % kPanes : view.paneCount(), channel);
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    std::int64_t i = 0;
    for (auto _ : state) {
        view.setViewRange(Shift(i), kSeconds + Shift(i));
        ++i;
        QPainter painter(&image);
        view.render(painter, image.rect());
        // The painter has to finish before the image's pixels are read.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PlotPanes)->Unit(benchmark::kMillisecond);

#ifdef HAVE_QT_CHARTS
void BM_QtCharts(benchmark::State& state) {
    const auto& hour = TheHour();
    QGraphicsScene scene;
    std::vector<QValueAxis*> timeAxes;
    // Divided as double: 900 / 8 is 112.5, where integer division would give 112 and leave 4 pixel
    // rows uncovered.
    const double paneHeight = kHeight / static_cast<double>(kPanes);
    std::vector<QChart*> charts;
    for (int p = 0; p < kPanes; ++p) {
        auto* chart = new QChart;
        chart->legend()->hide();
        chart->setGeometry(0, p * paneHeight, kWidth, paneHeight);
        auto* x = new QValueAxis;
        auto* y = new QValueAxis;
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        timeAxes.push_back(x);
        charts.push_back(chart);
        // The scene takes ownership of the chart, and the chart owns its axes and series, so
        // nothing is deleted by hand.
        scene.addItem(chart);
    }
    for (int c = 0; c < kChannels; ++c) {
        const auto& t = *hour.times[static_cast<std::size_t>(c)];
        const auto& v = hour.values[static_cast<std::size_t>(c)];
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(t.size()));
        for (std::size_t i = 0; i < t.size(); ++i) points.append({t[i], static_cast<double>(v[i])});
        auto* series = new QLineSeries;
        // The points go in with one call, before the series joins a chart, so no chart is notified
        // point by point. A 500 Hz channel has 1.8 million of them.
        series->replace(points);
        QChart* chart = charts[static_cast<std::size_t>(c % kPanes)];
        chart->addSeries(series);
        // A series can be attached only to axes of the chart it already belongs to, hence after
        // addSeries. The list holds both the time and the value axis.
        for (auto* axis : chart->axes()) series->attachAxis(axis);
    }
    for (int p = 0; p < kPanes; ++p) {
        auto* y = qobject_cast<QValueAxis*>(
            charts[static_cast<std::size_t>(p)]->axes(Qt::Vertical).front());
        y->setRange(p - 2.0, p + 7.0);
    }
    scene.setSceneRect(0, 0, kWidth, kHeight);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    std::int64_t i = 0;
    for (auto _ : state) {
        for (auto* axis : timeAxes) axis->setRange(Shift(i), kSeconds + Shift(i));
        ++i;
        QPainter painter(&image);
        scene.render(&painter, image.rect(), scene.sceneRect());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
// With a fixed count the library does not call the function repeatedly to find one, which would
// rebuild about 12 million points each time.
BENCHMARK(BM_QtCharts)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

#ifdef HAVE_QCUSTOMPLOT
void BM_QCustomPlot(benchmark::State& state) {
    const auto& hour = TheHour();
    QCustomPlot plot;
    plot.resize(kWidth, kHeight);
    // A new plot comes with an axis rect of its own; it is removed so that rows 0 to 7 hold just
    // the panes made below.
    plot.plotLayout()->clear();
    std::vector<QCPAxisRect*> rects;
    for (int p = 0; p < kPanes; ++p) {
        auto* rect = new QCPAxisRect(&plot);
        plot.plotLayout()->addElement(p, 0, rect);
        rect->axis(QCPAxis::atLeft)->setRange(p - 2.0, p + 7.0);
        rects.push_back(rect);
    }
    for (int c = 0; c < kChannels; ++c) {
        const auto& t = *hour.times[static_cast<std::size_t>(c)];
        const auto& v = hour.values[static_cast<std::size_t>(c)];
        QVector<double> keys(t.begin(), t.end());
        QVector<double> values(v.begin(), v.end());
        QCPAxisRect* rect = rects[static_cast<std::size_t>(c % kPanes)];
        auto* graph = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        // The last argument promises that the keys are already ascending, which holds as they are
        // i / rate; the plot then skips sorting.
        graph->setData(keys, values, true);
        graph->setPen(QPen(plot::SeriesColour(c)));
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    std::int64_t i = 0;
    for (auto _ : state) {
        for (auto* rect : rects)
            rect->axis(QCPAxis::atBottom)->setRange(Shift(i), kSeconds + Shift(i));
        ++i;
        QCPPainter painter(&image);
        plot.toPainter(&painter, kWidth, kHeight);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QCustomPlot)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when constructed. It replaces
    // any value set by the caller.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    (void)TheHour();  // made once, outside every timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
