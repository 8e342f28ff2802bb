// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a configuration file, read into the tables of the shipped defaults.
// Input byte 0 chooses a mode; the rest is the file. Mode bit 0 repairs every record's type
// byte and checksum first, so that the fuzzer reaches the record contents and the later
// records instead of stopping at the first checksum.
#include <cstdint>
#include <cstdlib>

#include "config/checks.h"
#include "config/configfile.h"
#include "config/defaults.h"

namespace {

using config::Bytes;

void require(bool condition) {
    if (!condition) std::abort();
}

config::ConfigTables defaultTables() {
    config::ConfigTables tables;
    tables.ChannelTable =
        config::ParseChannelFile(config::BuiltInDefaultFile("DefaultVariables.csv"));
    tables.DisplayTable =
        config::ParseDisplayFile(config::BuiltInDefaultFile("DefaultOrvelDisplays.csv"));
    config::CheckAllChannels(tables);
    return tables;
}

void repairRecord(Bytes& image, std::size_t p, std::size_t size, std::uint8_t type) {
    image[p] = type;
    unsigned sum = 0;
    for (std::size_t i = p; i < p + size - 1; ++i) sum += image[i];
    image[p + size - 1] = static_cast<std::uint8_t>(sum & 0xFF);
}

void repairRecords(Bytes& image) {
    if (image.empty()) return;
    std::size_t p = 1;
    for (std::size_t i = 0; i < image[0] && p + config::kChannelRecordSize <= image.size(); ++i) {
        repairRecord(image, p, config::kChannelRecordSize, config::kChannelRecordType);
        p += config::kChannelRecordSize;
    }
    if (p >= image.size()) return;
    const std::size_t pages = image[p++];
    for (std::size_t i = 0; i < pages && p + config::kDisplayRecordSize <= image.size(); ++i) {
        repairRecord(image, p, config::kDisplayRecordSize, config::kDisplayRecordType);
        p += config::kDisplayRecordSize;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const config::ConfigTables defaults = defaultTables();
    Bytes image;
    if (size > 0) {
        image.assign(data + 1, data + size);
        if ((data[0] & 1) != 0) repairRecords(image);
    }

    config::ConfigTables tables = defaults;
    const config::ExtractResult result = config::ExtractConfigFile(tables, image);
    const auto contents = config::ReadConfigFile(image);
    require((result == config::ExtractResult::Applied) == contents.has_value());
    require(tables.ChannelTable.size() == defaults.ChannelTable.size());
    require(tables.DisplayTable.size() == defaults.DisplayTable.size());
    if (result == config::ExtractResult::Corrupt) {
        require(tables == defaults);  // all or nothing
        return 0;
    }

    // What the import command does next: repair, then save; the saved image reads back.
    config::CheckAllChannels(tables);
    config::ConfigTables checked = tables;
    config::CheckAllChannels(checked);
    require(checked == tables);  // the repairs are idempotent
    Bytes saved;
    config::BuildConfigFile(tables, saved);
    require(saved.size() == 2 + config::kChannelRecordSize * tables.ChannelTable.size() +
                                config::kDisplayRecordSize * tables.DisplayTable.size());
    config::ConfigTables reread = defaults;
    require(config::ExtractConfigFile(reread, saved) == config::ExtractResult::Applied);
    config::CheckAllChannels(reread);
    require(reread.DisplayTable == tables.DisplayTable);
    for (std::size_t i = 0; i < tables.ChannelTable.size(); ++i) {
        require(reread.ChannelTable[i].ChannelName == tables.ChannelTable[i].ChannelName);
        require(reread.ChannelTable[i].DecimalPlaces == tables.ChannelTable[i].DecimalPlaces);
    }
    return 0;
}
