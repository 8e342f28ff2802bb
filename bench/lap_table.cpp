// SPDX-License-Identifier: GPL-3.0-or-later
// The lap table with sectors and statistics of a 4-hour capture, as a ratio to loading the
// capture: what the viewer's lap table and `ketra2-decode --laps --sectors ... --stats ...` add
// to opening a file. The capture is of the simulated unit (seed 1, 115200 bit/s), as the
// monitor records one.
//
//   bench_lap_table [seconds]   (default 14400: four hours)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "engineering/laps.h"
#include "session/export.h"
#include "session/session.h"
#include "sim/recording.h"

namespace {

template <typename F>
double bestOf(int runs, F&& f) {
    double best = 1e300;
    for (int k = 0; k < runs; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 14400;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("bench_lap_table_" + std::to_string(::getpid()) + ".k2cap"))
                                 .string();
    if (const std::string error = sim::WriteRecording(path, {1, seconds, 0}); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    session::Session s;
    const double load = bestOf(3, [&] {
        const session::LoadResult result = session::LoadSessionFile(path, {}, s);
        if (!result.ok) std::fprintf(stderr, "%s\n", result.error.c_str());
    });
    std::filesystem::remove(path);

    engineering::LapTableOptions options;
    options.equalSectors = 3;
    for (const live::Quantity q :
         {live::Quantity::Speed, live::Quantity::LateralAcceleration, live::Quantity::Channel1}) {
        options.stats.push_back({live::QuantityLabel(q), s.series(q), 3});
    }
    std::size_t rows = 0;
    std::size_t bytes = 0;
    const double table = bestOf(3, [&] {
        const engineering::LapTableData data = engineering::LapTable(s, options);
        session::StringTextSink sink;
        rows = engineering::WriteLapTableCsv(data, engineering::kDecodeLapColumns, sink).rows;
        bytes = sink.text().size();
    });
    std::printf("capture of %d s: %llu messages, %zu laps\n", seconds,
                static_cast<unsigned long long>(s.stats().totalMessages), rows);
    std::printf(
        "load %.3f s; lap table with 3 sectors and 3 statistics channels (%zu bytes of "
        "CSV) %.4f s = %.4fx the load (best of 3 each)\n",
        load, bytes, table, table / load);
    return 0;
}
