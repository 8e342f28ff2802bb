// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionlibrary/tables.h"

#include <cstdio>
#include <ctime>

#include "session/export.h"

namespace sessionlibrary {

namespace {

// Turns rows taken from the library into CSV text, one function for each table: a header line
// first, then a line for each row. Paths and circuit labels go through session::CsvField because
// both can hold commas, while numbers and start times are appended bare. Durations and lap times
// share one formatter, which prints three decimals and turns NaN into an empty field; a session
// without a best lap shows that way.
std::string seconds(double value) {
    if (std::isnan(value)) return {};
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

std::string FormatStart(std::int64_t micros) {
    // Whole seconds, rounded down also before 1970.
    std::int64_t secs = micros / 1000000;
    // Division truncates towards zero, so -1 microsecond gives 0 seconds with a negative remainder
    // and is lowered to -1, the last second of 1969.
    if (micros % 1000000 < 0) --secs;
    const auto t = static_cast<std::time_t>(secs);
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr) return {};
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string ListCsv(std::span<const SessionRow> rows) {
    std::string out = "File,Start,Duration [s],Circuit,Laps,Best Lap [s]\n";
    for (const SessionRow& row : rows) {
        out += session::CsvField(row.path);
        out += ',' + FormatStart(row.startMicros);
        out += ',' + seconds(row.duration);
        out += ',' + session::CsvField(row.circuit);
        out += ',' + std::to_string(row.laps);
        out += ',' + seconds(row.bestLapTime);
        out += '\n';
    }
    return out;
}

std::string BestCsv(std::span<const BestLapRow> rows) {
    std::string out = "Circuit,File,Lap,Lap Time [s]\n";
    for (const BestLapRow& row : rows) {
        out += session::CsvField(row.circuit);
        out += ',' + session::CsvField(row.path);
        out += ',' + std::to_string(row.lap);
        out += ',' + seconds(row.lapTime);
        out += '\n';
    }
    return out;
}

std::string SectorsCsv(std::span<const BestSectorRow> rows) {
    std::string out = "Circuit,Sector,File,Lap,Sector Time [s]\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BestSectorRow& row = rows[i];
        out += session::CsvField(row.circuit);
        out += ',' + std::to_string(row.sector);
        out += ',' + session::CsvField(row.path);
        out += ',' + std::to_string(row.lap);
        out += ',' + seconds(row.time);
        out += '\n';
        // A circuit ends where the circuitId changes, so rows not grouped by circuit would give
        // several totals for one circuit.
        const bool last = i + 1 == rows.size() || rows[i + 1].circuitId != row.circuitId;
        if (!last) continue;
        // The circuit's rows are its timed sectors, each once, in order.
        std::size_t first = i;
        while (first > 0 && rows[first - 1].circuitId == row.circuitId) --first;
        double sum = 0.0;
        for (std::size_t k = first; k <= i; ++k) sum += rows[k].time;
        // With 3 sectors, rows 4 to 6 count as complete and 19.5 + 20.25 + 20.0 prints 59.750; one
        // row of 3 leaves the field empty.
        const bool complete = static_cast<int>(i - first + 1) == row.sectors;
        out += session::CsvField(row.circuit) + ",Theoretical Best,,," +
               (complete ? seconds(sum) : std::string()) + '\n';
    }
    return out;
}

}  // namespace sessionlibrary
