// SPDX-License-Identifier: GPL-3.0-or-later
#include "engineering/alarmtuning.h"

#include <cstdint>

#include "config/checks.h"
#include "config/configfile.h"
#include "config/defaults.h"
#include "fileio/fileio.h"

namespace engineering {

// Groups alarm crossings by lap, and carries changed alarm limits and decimal places back into a
// configuration. A save runs in a fixed order: read the original whole, parse it into tables,
// apply the edits, build the file image, write it. A failed read, parse or write returns early
// with a message in the result and ok still false. Edits can go to the file's tables or to the
// channel set in memory, and both ApplyAlarmEdits overloads touch one record per edit.
std::vector<LapAlarmCount> CountAlarmsPerLap(std::span<const AlarmCrossing> crossings) {
    std::vector<LapAlarmCount> counts;
    for (const AlarmCrossing& crossing : crossings) {
        // Stops at the first entry whose lap is not smaller, which keeps the list sorted and free
        // of duplicates whatever order the crossings come in: laps 2, 1, 2 give the entries 1 and
        // 2.
        auto it = counts.begin();
        while (it != counts.end() && it->lap < crossing.lap) ++it;
        if (it == counts.end() || it->lap != crossing.lap) {
            // insert may move the storage, so its returned iterator replaces the old one. The new
            // entry starts with this crossing's own time, because a default of 0.0 would win the
            // minimum taken below.
            it = counts.insert(it, LapAlarmCount{crossing.lap, 0, 0, crossing.time});
        }
        ++(crossing.kind == AlarmKind::High ? it->high : it->low);
        if (crossing.time < it->firstTime) it->firstTime = crossing.time;
    }
    return counts;
}

std::vector<AlarmEdit> ApplyAlarmEdits(config::ConfigTables& tables,
                                       std::span<const AlarmEdit> edits) {
    std::vector<AlarmEdit> unmatched;
    for (const AlarmEdit& edit : edits) {
        const int index = config::FindChannelIndex(tables, edit.channelNumber);
        // An edit without a record is handed back to the caller and does not stop the edits after
        // it.
        if (index < 0) {
            unmatched.push_back(edit);
            continue;
        }
        config::ChannelRecord& record = tables.ChannelTable[static_cast<std::size_t>(index)];
        record.HighAlarm = edit.highAlarm;
        record.LowAlarm = edit.lowAlarm;
        record.DecimalPlaces = edit.decimals;
    }
    return unmatched;
}

void ApplyAlarmEdits(std::vector<Channel>& channels, std::span<const AlarmEdit> edits) {
    for (const AlarmEdit& edit : edits) {
        // The test comes before the decrement, so the body sees size - 1 down to 0 and an empty
        // vector is left at once, without the unsigned index wrapping.
        for (std::size_t i = channels.size(); i-- > 0;) {
            if (channels[i].number != edit.channelNumber) continue;
            channels[i].highAlarm = edit.highAlarm;
            channels[i].lowAlarm = edit.lowAlarm;
            channels[i].decimals = edit.decimals;
            break;
        }
    }
}

bool TablesOfFile(std::string_view bytes, bool csv, config::ConfigTables& tables,
                  std::string& error) {
    // The page loop at the end appends, so records left over from an earlier call have to go
    // first.
    tables = {};
    if (csv) {
        std::size_t accepted = 0;
        tables.ChannelTable = config::ParseChannelFile(bytes, nullptr, &accepted);
        // The count decides, not the size of the table: without a channel line the parser still
        // returns one all-zero record.
        if (accepted == 0) {
            error = "holds no channel line";
            return false;
        }
        tables.DisplayTable = config::ParseDisplayFile(config::BuiltInDefaultFile(
            config::DefaultDisplayFileName(config::ToolVariant::Quadrant)));
        return true;
    }
    // The numbers as stored: written again, an unchanged number keeps its bytes.
    const std::optional<config::ConfigFileContents> contents = config::ReadConfigFile(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        config::NumberReading::AsStored);
    if (!contents) {
        error = std::string(config::kCorruptDataText);
        return false;
    }
    tables.ChannelTable = contents->Channels;
    for (const config::FilePage& page : contents->Pages) tables.DisplayTable.push_back(page.Record);
    return true;
}

SaveResult SaveWithAlarmEdits(const std::filesystem::path& original,
                              const std::filesystem::path& output,
                              std::span<const AlarmEdit> edits) {
    SaveResult result;
    const bool csv = original.extension() == ".csv" || original.extension() == ".CSV";
    const fileio::ReadResult read = fileio::ReadFileBounded(
        original, csv ? config::kMaxDefaultFileSize : config::kMaxConfigFileSize);
    if (!read.ok()) {
        result.error = read.message;
        return result;
    }
    config::ConfigTables tables;
    std::string reason;
    if (!TablesOfFile(read.data, csv, tables, reason)) {
        result.error = "\"" + original.string() + "\": " + reason;
        return result;
    }
    // Unmatched edits do not fail the save: ok can be true while this list has entries, so a
    // caller has to look at both.
    result.unmatched = ApplyAlarmEdits(tables, edits);
    config::Bytes image;
    config::BuildConfigFile(tables, image);  // runs the tools' checks, as their save does
    const fileio::WriteResult written = fileio::WriteFileSafely(output, image);
    if (!written.ok()) {
        result.error = written.message;
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace engineering
