// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library's tables as CSV (RFC 4180 quoting, "\n" line ends), as ketra2-library prints them:
//   list: File,Start,Duration [s],Circuit,Laps,Best Lap [s]
//   best: Circuit,File,Lap,Lap Time [s]
//   sectors: Circuit,Sector,File,Lap,Sector Time [s]; after each circuit's sectors the row
//     "Circuit,Theoretical Best,,,SUM" (the sum of its best sectors; empty when a sector has no
//     time at it)
// Times are UTC in ISO 8601 ("2026-05-01T14:03:22Z"), durations in seconds with 3 decimals; a
// session without a complete lap has an empty best lap.

#include <cstdint>
#include <span>
#include <string>

#include "sessionlibrary/library.h"

namespace sessionlibrary {

[[nodiscard]] std::string FormatStart(std::int64_t micros);
[[nodiscard]] std::string ListCsv(std::span<const SessionRow> rows);
[[nodiscard]] std::string BestCsv(std::span<const BestLapRow> rows);
// `rows` as Library::bestSectors() gives them: by circuit, then sector.
[[nodiscard]] std::string SectorsCsv(std::span<const BestSectorRow> rows);

}  // namespace sessionlibrary
