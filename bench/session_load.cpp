// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a recorded session and writing its tables. The input is a capture of the simulated
// unit (seed 1, 115200 bit/s) of `kSeconds` of running, its messages back to back in reads of
// 230 bytes (what a recorder reading every 20 ms gets from a full line): about 41 MB, the size of
// an hour at the full rate of the line.
//
//   bench_session_load [benchmark options]   timings, beside a plain read of the same file
//   bench_session_load --memory              peak memory of one load in a fresh process
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engineering/laps.h"
#include "live/scanner.h"
#include "session/export.h"
#include "session/session.h"
#include "sim/recording.h"

namespace {

constexpr int kSeconds = 6300;

std::string g_path;  // the capture, removed when the program ends

std::uint64_t fileSize() {
    return std::filesystem::file_size(g_path);
}

// Peak resident memory of this process so far, in bytes (VmHWM).
std::uint64_t peakResident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

void setFileRate(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fileSize()));
}

// Baseline: reading the file in 1 MiB pieces, doing nothing with the bytes.
void BM_ReadFile(benchmark::State& state) {
    std::vector<char> buffer(std::size_t{1} << 20);
    for (auto _ : state) {
        std::FILE* file = std::fopen(g_path.c_str(), "rb");
        std::size_t total = 0;
        while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file))
            total += got;
        std::fclose(file);
        benchmark::DoNotOptimize(total);
    }
    setFileRate(state);
}

// The capture reader and the stream scanner, counting messages: what any decoding costs.
void BM_ScanCapture(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    std::uint64_t messages = 0;
    for (auto _ : state) {
        std::FILE* file = std::fopen(g_path.c_str(), "rb");
        session::CaptureParser parser;
        live::StreamScanner scanner;
        const auto onMessage = [](const live::LiveMessage&, std::uint64_t) {};
        const auto onRecord = [&](std::int64_t, session::ByteSpan bytes) {
            scanner.feed(bytes, onMessage);
        };
        while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file)) {
            parser.feed(session::ByteSpan(buffer.data(), got), onRecord);
        }
        std::fclose(file);
        parser.finish();
        scanner.finish(onMessage);
        messages = scanner.messageCount();
    }
    setFileRate(state);
    state.counters["messages"] = static_cast<double>(messages);
}

// The whole session: series, time base, laps.
void BM_LoadSession(benchmark::State& state) {
    session::Session s;
    for (auto _ : state) {
        const auto result = session::LoadSessionFile(g_path, {}, s);
        if (!result.ok) state.SkipWithError(result.error.c_str());
    }
    setFileRate(state);
    state.counters["messages"] = static_cast<double>(s.stats().totalMessages);
    state.counters["value_MB"] = static_cast<double>(s.valueBytes()) / 1e6;
    state.counters["reserved_MB"] = static_cast<double>(s.reservedBytes()) / 1e6;
    state.counters["laps"] = static_cast<double>(s.laps().size());
}

// The same without the plausibility rules: the baseline of what they cost.
void BM_LoadSessionUnchecked(benchmark::State& state) {
    session::Session s;
    session::LoadOptions options;
    options.checkPlausibility = false;
    for (auto _ : state) {
        const auto result = session::LoadSessionFile(g_path, options, s);
        if (!result.ok) state.SkipWithError(result.error.c_str());
    }
    setFileRate(state);
}

class CountingSink final : public session::TextSink {
  public:
    bool write(std::string_view text) override {
        bytes += text.size();
        return true;
    }
    [[nodiscard]] std::string errorText() const override { return {}; }
    std::uint64_t bytes = 0;
};

const session::Session& loaded() {
    static const session::Session s = [] {
        session::Session out;
        (void)session::LoadSessionFile(g_path, {}, out);
        return out;
    }();
    return s;
}

// The wide table at 50 rows a second, every quantity.
void BM_WideCsv(benchmark::State& state) {
    const session::Session& s = loaded();
    CountingSink sink;
    std::uint64_t rows = 0;
    for (auto _ : state) {
        sink.bytes = 0;
        rows = session::WriteWideCsv(s, {}, sink).rows;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sink.bytes));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["csv_MB"] = static_cast<double>(sink.bytes) / 1e6;
}

void BM_LapsCsv(benchmark::State& state) {
    const session::Session& s = loaded();
    CountingSink sink;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engineering::WriteLapTableCsv(engineering::LapTable(s),
                                                               engineering::kDecodeLapColumns, sink)
                                     .rows);
    }
}

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanCapture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSessionUnchecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LapsCsv)->Unit(benchmark::kMicrosecond);

// One load in this process: peak memory against the decoded values' size.
int measureMemory(const std::string& path) {
    const std::uint64_t before = peakResident();
    session::Session s;
    const auto result = session::LoadSessionFile(path, {}, s);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    const std::uint64_t after = peakResident();
    const double values = static_cast<double>(s.valueBytes());
    std::printf(
        "file %.1f MB, %llu messages, decoded values %.1f MB, reserved %.1f MB, "
        "peak memory of the load %.1f MB = %.2f x the values\n",
        static_cast<double>(std::filesystem::file_size(path)) / 1e6,
        static_cast<unsigned long long>(s.stats().totalMessages), values / 1e6,
        static_cast<double>(s.reservedBytes()) / 1e6, static_cast<double>(after - before) / 1e6,
        static_cast<double>(after - before) / values);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load-once") == 0) return measureMemory(argv[2]);
    g_path = (std::filesystem::temp_directory_path() /
              ("bench_session_" + std::to_string(::getpid()) + ".k2cap"))
                 .string();
    if (const std::string error = sim::WriteRecording(g_path, {1, kSeconds, 0}); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    int status = 0;
    if (argc == 2 && std::strcmp(argv[1], "--memory") == 0) {
        // A fresh process, so that the peak is the load's own.
        const std::string command = "'" + std::string(argv[0]) + "' --load-once '" + g_path + "'";
        status = std::system(command.c_str()) == 0 ? 0 : 1;
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::filesystem::remove(g_path);
    return status;
}
