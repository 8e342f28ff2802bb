// SPDX-License-Identifier: GPL-3.0-or-later
// The track map's redraw into a 1600 x 900 QImage on the offscreen platform, over 20 minutes of
// the simulated unit (seed 1; 24,000 fixes, 15 laps on top of each other): the map view
// (DecimatePath to one point per pixel, drawn in runs of one colour level) beside the baseline
// of the same run, every segment between two fixes drawn with its own colour.

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

#include "engineering/laps.h"
#include "live/encoder.h"
#include "session/session.h"
#include "sim/simulatedunit.h"
#include "trackviews/trackmapview.h"

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 900;

trackviews::TrackMapView& TheMap() {
    static trackviews::TrackMapView* map = [] {
        sim::SimulatedUnit unit(sim::UnitSettings{});
        live::ByteVector bytes;
        unit.generateUntil(1200.0, bytes);
        session::SessionBuilder builder(bytes.size());
        builder.feed(bytes);
        auto* view = new trackviews::TrackMapView;
        view->resize(kWidth, kHeight);
        view->setSession(std::make_shared<const session::Session>(builder.finish()));
        view->setCursorTime(600.0);
        return view;
    }();
    return *map;
}

void BM_MapViewRedraw(benchmark::State& state) {
    trackviews::TrackMapView& map = TheMap();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        map.render(painter, image.rect());
    }
    state.counters["fixes"] = static_cast<double>(map.path().size());
}
BENCHMARK(BM_MapViewRedraw)->Unit(benchmark::kMillisecond);

void BM_PerFixDraw(benchmark::State& state) {
    trackviews::TrackMapView& map = TheMap();
    const auto& path = map.path();
    // The map's own transform (affine: the origin and one metre along each axis) and colours.
    const QPointF origin = map.pixelOf(0.0, 0.0);
    const QTransform toPixel(map.pixelOf(1.0, 0.0).x() - origin.x(), 0.0, 0.0,
                             map.pixelOf(0.0, 1.0).y() - origin.y(), origin.x(), origin.y());
    const plot::Samples speed = map.colourChannel().source->samples();
    const std::vector<double> values(speed.vf.begin(), speed.vf.end());
    const std::vector<double> atFix = engineering::SampleAt(speed.t, values, path.time);
    const double span = map.colourMax() - map.colourMin();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            const double f = (atFix[i] - map.colourMin()) / span;
            painter.setPen(QPen(trackviews::ScaleColour(f), 3.0, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(toPixel.map(QPointF(path.x[i], path.y[i])),
                             toPixel.map(QPointF(path.x[i + 1], path.y[i + 1])));
        }
    }
}
BENCHMARK(BM_PerFixDraw)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
