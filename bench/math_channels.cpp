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
//
// The viewer evaluates on a thread of its own, with progress and a cancel flag; on its GUI
// thread it only checks the names (an evaluation over channels without samples). Both against
// BM_BrakeBias (counter `x_plain`):
//
//   BM_BrakeBiasReported    BM_BrakeBias with progress reports and the cancel flag polled
//   BM_BrakeBiasNamesOnly   the check of the names on the GUI thread
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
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

double g_plainSeconds = 0.0;  // one BM_BrakeBias evaluation

enum class Run { Plain, Reported, NamesOnly };

double RunMath(benchmark::State& state, const char* text, Run run = Run::Plain) {
    const session::Session& s = loaded();
    const auto file = mathchannels::ParseMathText(text);
    auto inputs = mathchannels::SessionInputs(s);
    if (run == Run::NamesOnly) {
        for (auto& input : inputs) input.series = {};
    }
    std::atomic<bool> cancel{false};
    std::atomic<double> share{0.0};
    mathchannels::EvaluationControl control;
    if (run == Run::Reported) {
        control.cancel = &cancel;
        control.progress = [&share](double done) { share = done; };
    }
    std::size_t samples = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto result = mathchannels::EvaluateMath(file.definitions, inputs, {&s}, control);
        if (!result.problems.empty()) state.SkipWithError(result.problems[0].message.c_str());
        samples = result.channels.empty() ? 0 : result.channels[0].series.time.size();
        benchmark::DoNotOptimize(result.channels.data());
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    const double each = spent.count() / static_cast<double>(state.iterations());
    state.counters["samples"] = static_cast<double>(samples);
    if (g_loadSeconds > 0.0) state.counters["x_load"] = each / g_loadSeconds;
    if (run != Run::Plain && g_plainSeconds > 0.0)
        state.counters["x_plain"] = each / g_plainSeconds;
    return each;
}

constexpr const char* kBrakeBias =
    "Bias [%] = 100 * \"Channel 1 [V]\" / (\"Channel 1 [V]\" + \"Channel 2 [V]\")";

void BM_OneChannel(benchmark::State& state) {
    RunMath(state, "M [g] = 2 * \"Lateral Acceleration [g]\" + 1");
}
void BM_BrakeBias(benchmark::State& state) {
    g_plainSeconds = RunMath(state, kBrakeBias);
}
void BM_BrakeBiasReported(benchmark::State& state) {
    RunMath(state, kBrakeBias, Run::Reported);
}
void BM_BrakeBiasNamesOnly(benchmark::State& state) {
    RunMath(state, kBrakeBias, Run::NamesOnly);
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
BENCHMARK(BM_BrakeBiasReported)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrakeBiasNamesOnly)->Unit(benchmark::kMillisecond);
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
