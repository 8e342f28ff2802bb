// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tuning a channel's alarms against a recorded session: its crossings counted per lap, and the
// changed limits and decimal places written back into the configuration file they came from.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/tables.h"
#include "engineering/channels.h"

namespace engineering {

// A channel's crossings in one lap (AlarmCrossings, lap 0: before the first beacon).
struct LapAlarmCount {
    int lap = 0;
    int high = 0;            // times it went above the high alarm
    int low = 0;             // times it went below the low alarm
    double firstTime = 0.0;  // seconds of the lap's first crossing
    bool operator==(const LapAlarmCount&) const = default;
};

// The crossings grouped by lap, ascending; laps without a crossing are left out.
[[nodiscard]] std::vector<LapAlarmCount> CountAlarmsPerLap(
    std::span<const AlarmCrossing> crossings);

// New limits and decimal places of the channel records of one channel number.
struct AlarmEdit {
    int channelNumber = 0;
    double highAlarm = 0.0;
    double lowAlarm = 0.0;
    int decimals = 0;
};

// Applies each edit to the last record of its number, the one every lookup takes (an earlier
// record of the same number is shown nowhere and stays as it is). Returns the edits whose number
// no record has.
std::vector<AlarmEdit> ApplyAlarmEdits(config::ConfigTables& tables,
                                       std::span<const AlarmEdit> edits);
// The same on a channel set (what the views show at once).
void ApplyAlarmEdits(std::vector<Channel>& channels, std::span<const AlarmEdit> edits);

// The tables a configuration file holds, record for record in the file's order, as the writer
// would write them again: a .dat's channel and display records (a page record's number becomes
// its place in the file, as the writer numbers them), or a channel CSV's channels with the
// quadrant display unit's shipped pages. False with `error` for a damaged file.
[[nodiscard]] bool TablesOfFile(std::string_view bytes, bool csv, config::ConfigTables& tables,
                                std::string& error);

struct SaveResult {
    bool ok = false;
    std::string error;                 // the file and the reason
    std::vector<AlarmEdit> unmatched;  // edits whose channel the file has no record of
};
// Reads `original` (a .dat or a channel CSV, by its extension), applies the edits and writes the
// configuration file image (config::BuildConfigFile) to `output` by the writing rule; `output`
// may be `original`. The original is read whole before anything is written.
[[nodiscard]] SaveResult SaveWithAlarmEdits(const std::filesystem::path& original,
                                            const std::filesystem::path& output,
                                            std::span<const AlarmEdit> edits);

}  // namespace engineering
