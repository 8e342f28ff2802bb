// SPDX-License-Identifier: GPL-3.0-or-later
// Listing and filtering a session library of 10,000 sessions at 100 circuits, each with 12
// laps (as a few seasons of a team make): the whole list sorted by best lap, one circuit, a
// text, a month, and the best lap of every circuit. The goal: under 50 ms each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <sqlite3.h>

#include "sessionlibrary/library.h"

namespace {

namespace lib = sessionlibrary;

// Fills a temporary on-disk library with made-up sessions and times queries on it. main imports
// every sessionAt(i) first, then publishes the library through g_library, registers the
// benchmarks, runs them and deletes the folder. The benchmark functions read g_library, so none
// may run before it is set. Sessions are computed from their index alone, with no random numbers,
// so each run queries the same data.
constexpr int kSessions = 10000;
// Session i goes to circuit i % kCircuits, which gives each one 10000 / 100 = 100 sessions.
constexpr int kCircuits = 100;
constexpr std::int64_t kDay = 86'400'000'000;  // microseconds

std::string g_folder;
// Not owning: main's `library` holds the object, so this pointer is valid only until
// library.reset().
lib::Library* g_library = nullptr;

lib::FileSummary sessionAt(int i) {
    lib::FileSummary s;
    s.path = "/data/season" + std::to_string(2020 + i % 5) + "/car" + std::to_string(i % 7) +
             "/run" + std::to_string(i) + ".k2cap";
    s.size = 20'000'000 + static_cast<std::uint64_t>(i);
    s.modifiedNanos = i;
    // The product differs for every i, and the largest, 9999 * 7919 = 79182081, still fits an int.
    s.hash = std::to_string(i * 7919);
    // Five sessions a day, evenly spaced: session 2000 starts 400 days after session 0.
    s.startMicros = 1'577'836'800'000'000 + static_cast<std::int64_t>(i) * kDay / 5;
    s.messages = 800'000;
    for (int t = 8; t < 36; ++t) s.counts[static_cast<std::size_t>(t)] = 30'000;
    double start = 60.0;
    for (int lap = 1; lap <= 12; ++lap) {
        // The remainder is taken in int before the division by 100.0, so times run from 75.00 to
        // 83.99 s: session 0, lap 1 gives 75.11.
        const double time = 75.0 + (i * 37 + lap * 11) % 900 / 100.0;
        s.laps.push_back({lap, start, time});
        start += time;
    }
    s.duration = start + 60.0;
    s.hasBeacon = true;
    // Circuits 2 km apart along a meridian; each session's beacon a few metres off.
    s.beaconLatitude = 40.0 + (i % kCircuits) * 0.02 + (i % 3) * 0.00002;
    s.beaconLongitude = -1.0;
    return s;
}

void BM_List(benchmark::State& state, lib::Filter filter) {
    std::size_t rows = 0;
    for (auto _ : state) {
        lib::Error error;
        rows = g_library->list(filter, error).size();
        benchmark::DoNotOptimize(rows);
    }
    // The row count of the last iteration, which shows how much the filter let through.
    state.counters["rows"] = static_cast<double>(rows);
}

// The baseline: every session's row read as stored, in no order, with no circuit joined.
void BM_ReadRows(benchmark::State& state) {
    std::size_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* q = nullptr;
        // Prepared and finalized in each iteration, so compiling the statement is part of the
        // baseline's time.
        sqlite3_prepare_v2(g_library->handle(),
                           "SELECT id, path, file_size, status, reason, start_us, duration, "
                           "messages, skipped_bytes, circuit_id, lap_count, best_lap, "
                           "best_lap_time FROM sessions",
                           -1, &q, nullptr);
        std::vector<std::string> paths;
        while (sqlite3_step(q) == SQLITE_ROW) {
            // Result columns count from 0: 1 is path, 12 is best_lap_time. SQLite's text pointer
            // lasts only until the next step, so the path is copied.
            paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
            benchmark::DoNotOptimize(sqlite3_column_double(q, 12));
        }
        sqlite3_finalize(q);
        rows = paths.size();
        benchmark::DoNotOptimize(paths);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_Best(benchmark::State& state) {
    std::size_t rows = 0;
    for (auto _ : state) {
        lib::Error error;
        rows = g_library->best(error).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

int main(int argc, char** argv) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bench-library-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of `pattern`.
    g_folder = ::mkdtemp(pattern.data());
    lib::Error error;
    auto library = lib::Library::open(g_folder + "/lib.sqlite", {}, error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
        return 2;
    }
    for (int i = 0; i < kSessions; ++i) {
        if (library->import(sessionAt(i), error) == lib::ImportOutcome::Failed) {
            std::fprintf(stderr, "%s\n", error.message.c_str());
            return 2;
        }
    }
    g_library = library.get();
    // The id is known only after the import, which is why the benchmarks are registered here and
    // not by static macros. at(10) throws if there are fewer than 11 circuits.
    const std::int64_t circuit = g_library->circuits(error).at(10).id;

    benchmark::RegisterBenchmark("baseline: read every row as stored", BM_ReadRows)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("list all (10,000)", BM_List, lib::Filter{})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("list one circuit", BM_List,
                                 lib::Filter{circuit, INT64_MIN, INT64_MAX, ""})
        ->Unit(benchmark::kMillisecond);
    // 160 paths contain this text: those with i % 7 == 3 and a run number beginning with 1, such
    // as 10, 17 and 101.
    benchmark::RegisterBenchmark("list text \"car3/run1\"", BM_List,
                                 lib::Filter{-1, INT64_MIN, INT64_MAX, "car3/run1"})
        ->Unit(benchmark::kMillisecond);
    // Days 400 to 430 at five sessions a day: from session 2000 up to session 2150, which starts
    // exactly on the upper bound.
    benchmark::RegisterBenchmark(
        "list one month", BM_List,
        lib::Filter{-1, 1'577'836'800'000'000 + 400 * kDay, 1'577'836'800'000'000 + 430 * kDay, ""})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("best lap of each circuit", BM_Best)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The library is destroyed before its folder is removed, so that the database is no longer in
    // use when its file goes.
    library.reset();
    std::filesystem::remove_all(g_folder);
    return 0;
}
