// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The binary configuration file: a channel count, 67-byte channel records, a display count,
// 11-byte display records; every record ends in the low 8 bits of the sum of its other bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tables.h"

namespace config {

inline constexpr std::size_t kChannelRecordSize = 67;
inline constexpr std::size_t kDisplayRecordSize = 11;
// The largest file: 255 channel and 255 display records and their two counts (19,892 bytes).
inline constexpr std::size_t kMaxConfigFileSize =
    2 + kMaxTableRecords * (kChannelRecordSize + kDisplayRecordSize);
inline constexpr std::uint8_t kChannelRecordType = 52;  // '4'
inline constexpr std::uint8_t kDisplayRecordType = 53;  // '5'

inline constexpr std::string_view kCorruptDataText =
    "The data file maybe corrupt, cannot extract information";
inline constexpr std::string_view kCorruptDataTitle = "Corrupt data";

// Runs CheckAllChannels, then appends the complete file image (2 + 67N + 11M bytes) to image.
void BuildConfigFile(ConfigTables& tables, Bytes& image);
[[nodiscard]] std::array<std::uint8_t, kChannelRecordSize> BuildChannelRecordBytes(
    const ConfigTables& tables, int index);
// The index becomes the page number.
[[nodiscard]] std::array<std::uint8_t, kDisplayRecordSize> BuildDisplayRecordBytes(
    const ConfigTables& tables, int index);
void AppendBytes(Bytes& destination, std::span<const std::uint8_t> source);

enum class ExtractResult {
    Applied,  // every record was sound and has been applied
    Corrupt,  // a count, type byte, length or checksum was bad: the tables are unchanged
};

// All or nothing: the whole image is checked first; only a sound image changes the tables.
// Channel records whose number no record has, and display records whose page is not a row,
// are skipped; later duplicates win; bytes after the last counted record are ignored.
// The caller runs CheckAllChannels afterwards, and shows kCorruptDataText on Corrupt.
[[nodiscard]] ExtractResult ExtractConfigFile(ConfigTables& tables,
                                              std::span<const std::uint8_t> image);
// Apply one record that lies wholly inside image at position (already checked).
void ExtractChannelRecord(ConfigTables& tables, std::span<const std::uint8_t> image,
                          std::size_t position);
void ExtractDisplayRecord(ConfigTables& tables, std::span<const std::uint8_t> image,
                          std::size_t position);

// A configuration file's records as they stand in the file, in file order, for tools that
// show a file without applying it to tables.
struct FilePage {
    std::uint8_t Page = 0;  // page number byte of the record
    DisplayRecord Record;
};
struct ConfigFileContents {
    std::vector<ChannelRecord> Channels;  // number, numbers and trimmed texts; notes empty
    std::vector<FilePage> Pages;
};
// How the 4-byte numbers are read: rounded to 8 decimal places as the tools import them, or as
// stored (BytesToStoredNumber), so that writing the records again gives the same bytes.
enum class NumberReading { Rounded, AsStored };
// Same checks as ExtractConfigFile; nullopt for a damaged image.
[[nodiscard]] std::optional<ConfigFileContents> ReadConfigFile(
    std::span<const std::uint8_t> image, NumberReading numbers = NumberReading::Rounded);

// How a sound file fits the tables it is imported into. The file does not say which unit it is
// for; a quadrant unit's file holds its four quadrants, so its page count tells.
struct ImportFit {
    std::size_t FilePages = 0;         // display records in the file
    std::size_t TablePages = 0;        // rows of the DisplayTable
    std::vector<int> SkippedPages;     // their page numbers that are no row (ascending, once)
    std::vector<int> KeptPages;        // rows that no record of the file names (ascending)
    std::vector<int> SkippedChannels;  // channel numbers that no record has (ascending, once)
};
[[nodiscard]] ImportFit CheckImportFit(const ConfigTables& tables,
                                       const ConfigFileContents& contents);

// "quadrant display unit" or "two-line dashboard display".
[[nodiscard]] std::string_view DisplayUnitName(ToolVariant variant);

// What an import into the tables of `variant` left out or left as it was, in sentences for the
// user (pages numbered from 1); empty when every record found its row and every row a record.
[[nodiscard]] std::string DescribeImportFit(const ImportFit& fit, ToolVariant variant);

}  // namespace config
