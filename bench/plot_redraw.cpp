// SPDX-License-Identifier: GPL-3.0-or-later
// The plot panes' redraw over one hour of 40 channels (bench/plot_data.h) into a 1600 x 900
// QImage on the offscreen platform: the whole hour and a 10-minute zoom through the min/max
// pyramid (also with the times computed from compact stream offsets, as a loaded session holds
// them), beside the baseline of the same run, a plain QPainter polyline through every sample
// of the same channels in the same panes. Also the decimation alone (pyramid against reading
// every sample) and the one-off cost of building the pyramids.
//
// BM_PlotViewRedrawDay/SECONDS: the same 40 channels over 24 hours (made once per run, when the
// first of these cases runs), seconds shown round midday: the whole day and zooms down to
// 10 s; a redraw should cost about what the hour's does at any zoom.

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "bench/plot_data.h"
#include "columns/timecolumn.h"
#include "plot/decimate.h"
#include "plot/plotview.h"

namespace {

using benchplot::TheHour;

template <class Source>
plot::PlotView* MakeView() {
    auto* v = new plot::PlotView;
    v->resize(benchplot::kWidth, benchplot::kHeight);
    for (int c = 0; c < benchplot::kChannels; ++c) {
        plot::Channel channel;
        channel.id = QString::number(c);
        channel.name = QStringLiteral("Channel %1").arg(c + 1);
        channel.unit = QStringLiteral("V");
        channel.source = std::make_shared<Source>(c);
        v->addChannel(
            c % benchplot::kPanes < v->paneCount() ? c % benchplot::kPanes : v->paneCount(),
            channel);
    }
    v->showAll();
    return v;
}

plot::PlotView& TheView() {
    static plot::PlotView* view = MakeView<benchplot::HourSource>();
    return *view;
}

// The hour's channels with their times as a session holds them (columns::CompactTimes): stream
// offsets of a 11520 byte/s line, one time-base segment a second, the values those of the hour.
const std::vector<columns::CompactTimes>& CompactHourTimes() {
    static const std::vector<columns::CompactTimes> times = [] {
        constexpr std::uint64_t kBytesPerSecond = 11520;
        auto scale = std::make_shared<columns::TimeScale>();
        scale->segments.clear();
        const auto seconds = static_cast<std::uint64_t>(benchplot::kSeconds) + 2;
        for (std::uint64_t k = 0; k < seconds; ++k) {
            scale->segments.push_back(columns::TimeSegment::Between(
                k * kBytesPerSecond, static_cast<double>(k), (k + 1) * kBytesPerSecond,
                static_cast<double>(k + 1)));
            if (k > 0) scale->bounds.push_back(k * kBytesPerSecond);
        }
        std::vector<columns::CompactTimes> out(benchplot::kChannels);
        for (int c = 0; c < benchplot::kChannels; ++c) {
            auto& column = out[static_cast<std::size_t>(c)];
            column.setScale(scale);
            const auto rate = static_cast<std::uint64_t>(benchplot::RateOf(c));
            const std::size_t n = TheHour().values[static_cast<std::size_t>(c)].size();
            for (std::uint64_t i = 0; i < n; ++i) column.append(i * kBytesPerSecond / rate);
        }
        return out;
    }();
    return times;
}

class CompactHourSource final : public plot::SampleSource {
  public:
    explicit CompactHourSource(int channel) : m_channel(static_cast<std::size_t>(channel)) {}
    [[nodiscard]] plot::Samples samples() const override {
        return {CompactHourTimes()[m_channel].column(), {}, TheHour().values[m_channel]};
    }

  private:
    std::size_t m_channel;
};

plot::PlotView& TheCompactView() {
    static plot::PlotView* view = MakeView<CompactHourSource>();
    return *view;
}

plot::PlotView& TheDayView() {
    static plot::PlotView* view = MakeView<benchplot::DaySource>();
    return *view;
}

void RenderView(benchmark::State& state, double t0, double t1, plot::PlotView& view = TheView(),
                std::size_t samples = TheHour().samples()) {
    view.setViewRange(t0, t1);
    QImage image(benchplot::kWidth, benchplot::kHeight, QImage::Format_RGB32);
    {
        QPainter warm(&image);  // builds the pyramids once, outside the timing
        view.render(warm, image.rect());
    }
    for (auto _ : state) {
        QPainter painter(&image);
        view.render(painter, image.rect());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["samples"] = static_cast<double>(samples);
}

void BM_PlotViewRedrawHour(benchmark::State& state) {
    RenderView(state, 0.0, benchplot::kSeconds);
}
BENCHMARK(BM_PlotViewRedrawHour)->Unit(benchmark::kMillisecond);

void BM_PlotViewRedrawTenMinutes(benchmark::State& state) {
    RenderView(state, 1500.0, 2100.0);
}
BENCHMARK(BM_PlotViewRedrawTenMinutes)->Unit(benchmark::kMillisecond);

// The same with the times computed from compact offsets, as a loaded session's are.
void BM_PlotViewRedrawHourCompact(benchmark::State& state) {
    RenderView(state, 0.0, benchplot::kSeconds, TheCompactView());
}
BENCHMARK(BM_PlotViewRedrawHourCompact)->Unit(benchmark::kMillisecond);

void BM_PlotViewRedrawTenMinutesCompact(benchmark::State& state) {
    RenderView(state, 1500.0, 2100.0, TheCompactView());
}
BENCHMARK(BM_PlotViewRedrawTenMinutesCompact)->Unit(benchmark::kMillisecond);

void BM_PlotViewRedrawDay(benchmark::State& state) {
    const double span = static_cast<double>(state.range(0));
    const double middle = benchplot::kDaySeconds / 2.0;
    RenderView(state, middle - span / 2.0, middle + span / 2.0, TheDayView(),
               benchplot::TheDay().samples());
}
BENCHMARK(BM_PlotViewRedrawDay)
    ->Arg(86400)
    ->Arg(3600)
    ->Arg(600)
    ->Arg(60)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);

// Baseline: the same panes, a polyline through every sample, no decimation.
void BM_PerSampleDrawHour(benchmark::State& state) {
    const auto& hour = TheHour();
    QImage image(benchplot::kWidth, benchplot::kHeight, QImage::Format_RGB32);
    const double paneHeight = benchplot::kHeight / static_cast<double>(benchplot::kPanes);
    for (auto _ : state) {
        QPainter painter(&image);
        image.fill(Qt::white);
        for (int c = 0; c < benchplot::kChannels; ++c) {
            const auto& t = *hour.times[static_cast<std::size_t>(c)];
            const auto& v = hour.values[static_cast<std::size_t>(c)];
            const int pane = c % benchplot::kPanes;
            QPolygonF points;
            points.reserve(static_cast<qsizetype>(t.size()));
            const double top = pane * paneHeight;
            for (std::size_t i = 0; i < t.size(); ++i) {
                points.append(
                    {t[i] / benchplot::kSeconds * benchplot::kWidth,
                     top + paneHeight / 2 - (static_cast<double>(v[i]) - c) * paneHeight / 4});
            }
            painter.setPen(plot::SeriesColour(c));
            painter.drawPolyline(points);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PerSampleDrawHour)->Unit(benchmark::kMillisecond)->Iterations(3);

// The decimation alone, 1600 columns x 40 channels.
void Decimate(benchmark::State& state, bool pyramid) {
    const auto& hour = TheHour();
    std::vector<plot::MinMaxPyramid<float>> pyramids;
    for (const auto& v : hour.values) pyramids.emplace_back(v);
    for (auto _ : state) {
        for (std::size_t c = 0; c < hour.values.size(); ++c) {
            auto columns = plot::DecimateColumns<float>(*hour.times[c], hour.values[c], 0.0,
                                                        benchplot::kSeconds, benchplot::kWidth,
                                                        pyramid ? &pyramids[c] : nullptr);
            benchmark::DoNotOptimize(columns.data());
        }
    }
}
void BM_DecimateHourPyramid(benchmark::State& state) {
    Decimate(state, true);
}
void BM_DecimateHourPlainScan(benchmark::State& state) {
    Decimate(state, false);
}
BENCHMARK(BM_DecimateHourPyramid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecimateHourPlainScan)->Unit(benchmark::kMillisecond);

// One-off: the pyramids of all 40 channels (done on the first draw after a session opens).
void BM_BuildPyramidsHour(benchmark::State& state) {
    const auto& hour = TheHour();
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& v : hour.values) {
            plot::MinMaxPyramid<float> pyramid(v);
            bytes += pyramid.memoryBytes();
        }
    }
    std::size_t valueBytes = 0;
    for (const auto& v : hour.values) valueBytes += v.size() * sizeof(float);
    state.counters["pyramid_per_value_bytes"] =
        static_cast<double>(bytes) / static_cast<double>(valueBytes);
}
BENCHMARK(BM_BuildPyramidsHour)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
