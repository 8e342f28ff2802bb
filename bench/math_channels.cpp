// SPDX-License-Identifier: GPL-3.0-or-later
// Math channels over every sample of a 4-hour capture of the simulated unit (seed 1, 115200
// bit/s, messages back to back in reads of 230 bytes), each as a ratio to loading the capture
// in the same run (counter `x_load`; the goal is at most 0.2):
//
//   BM_LoadSession     the baseline: the capture decoded into a session
//   BM_OneChannel      2 * "Lateral Acceleration [g]" + 1: the accelerometer's samples
//   BM_BrakeBias       100 * a / (a + b) over two analogue inputs of the same rate
//   BM_ThreeRates      accelerometer, GPS speed and an analogue input on the union of their times
//   BM_Derivative      ddt() of the accelerometer
//   BM_Histogram       time shares of the accelerometer, default bins
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "mathchannels/distribution.h"
#include "mathchannels/evaluate.h"
#include "session/session.h"
#include "sim/recording.h"

namespace {

constexpr int kSeconds = 4 * 3600;

std::string g_path;          // the capture, removed when the program ends
double g_loadSeconds = 0.0;  // one load, from BM_LoadSession
std::size_t g_samples = 0;   // of the session, all quantities

const session::Session& loaded() {
    static const session::Session s = [] {
        session::Session out;
        (void)session::LoadSessionFile(g_path, {}, out);
        return out;
    }();
    return s;
}

void BM_LoadSession(benchmark::State& state) {
    session::Session s;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto result = session::LoadSessionFile(g_path, {}, s);
        if (!result.ok) state.SkipWithError(result.error.c_str());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    g_loadSeconds = spent.count() / static_cast<double>(state.iterations());
    g_samples = 0;
    for (const auto& info : live::Quantities()) g_samples += s.series(info.quantity).size();
    state.counters["samples"] = static_cast<double>(g_samples);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(g_path)) / 1e6;
}

void RunMath(benchmark::State& state, const char* text) {
    const session::Session& s = loaded();
    const auto file = mathchannels::ParseMathText(text);
    const auto inputs = mathchannels::SessionInputs(s);
    std::size_t samples = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto result = mathchannels::EvaluateMath(file.definitions, inputs, {&s});
        if (!result.problems.empty()) state.SkipWithError(result.problems[0].message.c_str());
        samples = result.channels.empty() ? 0 : result.channels[0].series.time.size();
        benchmark::DoNotOptimize(result.channels.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    state.counters["samples"] = static_cast<double>(samples);
    if (g_loadSeconds > 0.0) {
        state.counters["x_load"] =
            spent.count() / static_cast<double>(state.iterations()) / g_loadSeconds;
    }
}

void BM_OneChannel(benchmark::State& state) {
    RunMath(state, "M [g] = 2 * \"Lateral Acceleration [g]\" + 1");
}
void BM_BrakeBias(benchmark::State& state) {
    RunMath(state, "Bias [%] = 100 * \"Channel 1 [V]\" / (\"Channel 1 [V]\" + \"Channel 2 [V]\")");
}
void BM_ThreeRates(benchmark::State& state) {
    RunMath(state, "Mix [] = \"Lateral Acceleration [g]\" * \"Speed [m/s]\" + \"Channel 1 [V]\"");
}
void BM_Derivative(benchmark::State& state) {
    RunMath(state, "Jerk [g/s] = ddt(\"Lateral Acceleration [g]\")");
}

void BM_Histogram(benchmark::State& state) {
    const session::Session& s = loaded();
    const auto view = mathchannels::ViewOf(s.series(live::Quantity::LateralAcceleration));
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            mathchannels::TimeShareHistogram(view, 0.0, s.duration(), 0.0).percent.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    state.counters["samples"] = static_cast<double>(view.size());
    if (g_loadSeconds > 0.0) {
        state.counters["x_load"] =
            spent.count() / static_cast<double>(state.iterations()) / g_loadSeconds;
    }
}

BENCHMARK(BM_LoadSession)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OneChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrakeBias)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeRates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Derivative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_path = (std::filesystem::temp_directory_path() /
              ("bench_math_" + std::to_string(::getpid()) + ".k2cap"))
                 .string();
    if (const std::string error = sim::WriteRecording(g_path, {1, kSeconds, 0}); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(g_path);
    return 0;
}
