// SPDX-License-Identifier: GPL-3.0-or-later
// Engineering views of an hour of the simulated unit (seed 1, 115200 bit/s, decoded in memory):
//
//   BM_NearestScan / BM_NearestGrid   1000 map clicks near the path: every point searched, or
//                                     the bucket grid (built once, outside the timing)
//   BM_NearestIndex                   building the grid
//   BM_EvaluateAll                    every channel of the shipped DefaultVariables.csv
//   BM_LapOverlay                     distance of two laps and their overlay on a 1 m grid
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "config/defaults.h"
#include "engineering/channels.h"
#include "engineering/laps.h"
#include "engineering/trackmap.h"
#include "session/session.h"
#include "sim/generator.h"

namespace {

// Builds one simulated recording in memory and times the engineering code on it. hour() and path()
// keep their results in function-local statics, path() being derived from hour(), so the costly
// set-up runs once, on first use, however often the benchmark library calls a function again. The
// two nearest-point benchmarks search the same clicks, which makes their times comparable; the
// others time index building, channel evaluation and lap comparison.
constexpr int kSeconds = 3600;

const session::Session& hour() {
    static const session::Session decoded = [] {
        // The loop's limit is in microseconds: 3600 * 1000000 is 3.6e9, too large for a 32-bit
        // int, so the LL suffix must stay.
        sim::Generator generator(1, 115200);
        live::ByteVector bytes;
        while (generator.nextDue() < kSeconds * 1000000LL) generator.next(bytes);
        session::SessionBuilder builder(bytes.size());
        builder.feed(bytes);
        return builder.finish();
    }();
    return decoded;
}

const engineering::TrackPath& path() {
    static const engineering::TrackPath made = engineering::MakeTrackPath(hour());
    return made;
}

// Clicks within 20 m of random points of the path.
std::vector<std::pair<double, double>> clicks() {
    // A fixed seed in a generator made anew on each call: every call returns the same list.
    std::mt19937 random(3);
    // Both bounds are inclusive, hence the - 1. The path must hold at least one point, as 0 - 1
    // would wrap to the largest size_t.
    std::uniform_int_distribution<std::size_t> point(0, path().size() - 1);
    std::uniform_real_distribution<double> offset(-20.0, 20.0);
    std::vector<std::pair<double, double>> out;
    for (int k = 0; k < 1000; ++k) {
        const std::size_t i = point(random);
        out.emplace_back(path().x[i] + offset(random), path().y[i] + offset(random));
    }
    return out;
}

void BM_NearestScan(benchmark::State& state) {
    const auto& p = path();
    const auto at = clicks();
    for (auto _ : state) {
        for (const auto& [x, y] : at) {
            std::size_t best = 0;
            double bestSquared = INFINITY;
            for (std::size_t i = 0; i < p.size(); ++i) {
                const double d = (p.x[i] - x) * (p.x[i] - x) + (p.y[i] - y) * (p.y[i] - y);
                // Squared distances order points as the distances do, so no square root is needed;
                // the strict < keeps the lowest index among equals.
                if (d < bestSquared) {
                    bestSquared = d;
                    best = i;
                }
            }
            benchmark::DoNotOptimize(best);
        }
    }
    state.counters["points"] = static_cast<double>(p.size());
}
BENCHMARK(BM_NearestScan)->Unit(benchmark::kMillisecond);

void BM_NearestGrid(benchmark::State& state) {
    const engineering::NearestPoint nearest(path());
    const auto at = clicks();
    for (auto _ : state) {
        for (const auto& [x, y] : at) benchmark::DoNotOptimize(nearest.find(x, y));
    }
}
BENCHMARK(BM_NearestGrid)->Unit(benchmark::kMillisecond);

void BM_NearestIndex(benchmark::State& state) {
    const auto& p = path();
    for (auto _ : state) {
        const engineering::NearestPoint nearest(p);
        // Handing over the address keeps the optimiser from dropping the unused object. Its
        // destruction is timed too.
        benchmark::DoNotOptimize(&nearest);
    }
}
BENCHMARK(BM_NearestIndex)->Unit(benchmark::kMillisecond);

void BM_EvaluateAll(benchmark::State& state) {
    // Parsing and building the set stay outside the loop, so neither counts in the time.
    const auto records =
        config::ParseChannelFile(config::BuiltInDefaultFile(config::kChannelFileName));
    const engineering::ChannelSet set = engineering::MakeChannelSet(records);
    for (auto _ : state) benchmark::DoNotOptimize(engineering::EvaluateAll(hour(), set));
    state.counters["channels"] = static_cast<double>(set.channels.size());
}
BENCHMARK(BM_EvaluateAll)->Unit(benchmark::kMillisecond);

void BM_LapOverlay(benchmark::State& state) {
    for (auto _ : state) {
        // Both distances are computed again in every iteration, so they are timed along with the
        // overlay.
        const auto a = engineering::LapDistance(hour(), 2);
        const auto b = engineering::LapDistance(hour(), 3);
        benchmark::DoNotOptimize(engineering::OverlayLaps(a, b, 1.0));
    }
}
BENCHMARK(BM_LapOverlay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
