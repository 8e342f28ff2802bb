// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/configfile.h"

#include <algorithm>

#include "config/checks.h"
#include "config/conversions.h"

namespace config {

namespace {

// Channel record layout, offsets from the type byte.
constexpr std::size_t kNumberOffset = 1;
// Four bytes per number: the coefficients fill bytes 2 to 17, so the first alarm starts at 18.
// BuildChannelRecordBytes and decodeChannelRecord share these offsets, which keeps writing and
// reading in step.
constexpr std::array<std::size_t, 4> kCoeffOffsets{2, 6, 10, 14};
constexpr std::size_t kHighAlarmOffset = 18;
constexpr std::size_t kLowAlarmOffset = 22;
constexpr std::size_t kNameOffset = 26;
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kAbbreviationOffset = 34;
constexpr std::size_t kUnitsOffset = 37;
constexpr std::size_t kShortTextLength = 3;
// Last field that is decoded. Bytes 41 to 65 lie between it and the checksum in byte 66: the
// builder leaves them zero, the reader ignores their content, yet they count in the checksum.
constexpr std::size_t kDecimalPlacesOffset = 40;

// Display record layout: the page byte, then channel and type of slots 1, 3, 0, 2.
constexpr std::size_t kPageOffset = 1;
// Four slots of two bytes fill bytes 2 to 9, so the checksum follows directly in byte 10.
constexpr std::size_t kFirstSlotOffset = 2;

// Callers pass the record without its last byte, which holds the result. Only the low 8 bits
// remain: bytes adding up to 300 give 44.
[[nodiscard]] std::uint8_t checksum(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (const std::uint8_t b : bytes) sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

// Text field: the character codes, first character first; characters beyond the text's end
// are spaces (the checks pad the texts, so this only matters for unchecked tables).
void putText(std::span<std::uint8_t> record, std::size_t offset, std::size_t length,
             const std::string& text) {
    for (std::size_t i = 0; i < length; ++i) {
        // Text longer than the field is cut here, because the loop is bound to the field's length
        // and not to the text's.
        record[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 32;
    }
}

// The field must lie inside the image, since nothing is tested here; callers check the record's
// length first. Only spaces are trimmed, and a field of nothing but spaces becomes an empty
// string.
[[nodiscard]] std::string readTrimmedText(std::span<const std::uint8_t> image, std::size_t offset,
                                          std::size_t length) {
    std::string text(image.begin() + static_cast<std::ptrdiff_t>(offset),
                     image.begin() + static_cast<std::ptrdiff_t>(offset + length));
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    // For the field "  OIL   ", first is 2 and last is 4, so three characters from position 2 are
    // kept.
    return text.substr(first, last - first + 1);
}

// A channel record decoded from an image; ChannelNumber from byte 1.
[[nodiscard]] ChannelRecord decodeChannelRecord(std::span<const std::uint8_t> image, std::size_t p,
                                                NumberReading numbers = NumberReading::Rounded) {
    // One choice serves all six numbers of the record. ExtractChannelRecord leaves it at Rounded;
    // only ReadConfigFile lets its caller ask for the stored values.
    const auto number = [&](std::size_t at) {
        return numbers == NumberReading::AsStored ? BytesToStoredNumber(image, at)
                                                  : BytesToNumber(image, at);
    };
    ChannelRecord record;
    for (std::size_t i = 0; i < kCoeffOffsets.size(); ++i) {
        record.PolyCoeffs[i] = number(p + kCoeffOffsets[i]);
    }
    record.HighAlarm = number(p + kHighAlarmOffset);
    record.LowAlarm = number(p + kLowAlarmOffset);
    record.ChannelName = readTrimmedText(image, p + kNameOffset, kNameLength);
    record.ChannelAbbreviation = readTrimmedText(image, p + kAbbreviationOffset, kShortTextLength);
    record.ChannelUnits = readTrimmedText(image, p + kUnitsOffset, kShortTextLength);
    record.DecimalPlaces = image[p + kDecimalPlacesOffset];
    record.ChannelNumber = image[p + kNumberOffset];
    return record;
}

// Fills the slots only. The page byte has no place in a DisplayRecord, so each caller reads it
// from the image itself, as a row index or as FilePage's Page.
[[nodiscard]] DisplayRecord decodeDisplayRecord(std::span<const std::uint8_t> image,
                                                std::size_t p) {
    DisplayRecord record;
    for (std::size_t i = 0; i < kSlotReadingOrder.size(); ++i) {
        // The file order differs from the slot order: with 1, 3, 0, 2 the second pair (i = 1,
        // bytes 4 and 5) belongs to slot 3. BuildDisplayRecordBytes uses the same table, so both
        // directions must change together.
        DisplaySlot& slot = record.Slots[static_cast<std::size_t>(kSlotReadingOrder[i])];
        slot.ChannelNumber = image[p + kFirstSlotOffset + 2 * i];
        slot.Type = image[p + kFirstSlotOffset + 2 * i + 1];
    }
    return record;
}

// Where the records of a sound image start.
struct RecordPositions {
    // Offsets of the type bytes in file order. They are only meaningful for the image they were
    // found in.
    std::vector<std::size_t> channels;
    std::vector<std::size_t> displays;
};

[[nodiscard]] bool recordIsSound(std::span<const std::uint8_t> image, std::size_t p,
                                 std::size_t size, std::uint8_t type) {
    // The order of the tests matters. The first keeps the unsigned subtraction from wrapping, and
    // the length test must pass before any byte is read. Comparing the remaining bytes also avoids
    // computing p + size beyond the image.
    if (p >= image.size() || image.size() - p < size || image[p] != type) return false;
    // The type byte is part of the sum; the checksum byte itself is not.
    return image[p + size - 1] == checksum(image.subspan(p, size - 1));
}

// Walks every count, type byte, length and checksum; nullopt at the first fault.
[[nodiscard]] std::optional<RecordPositions> locateRecords(std::span<const std::uint8_t> image) {
    RecordPositions positions;
    if (image.empty()) return std::nullopt;
    std::size_t p = 0;
    // Zero is a valid count, so an image of two zero bytes is sound and yields two empty lists.
    const std::size_t channelCount = image[p++];
    for (std::size_t i = 0; i < channelCount; ++i) {
        if (!recordIsSound(image, p, kChannelRecordSize, kChannelRecordType)) return std::nullopt;
        positions.channels.push_back(p);
        p += kChannelRecordSize;
    }
    // The display count is required even if there are no displays: an image that stops right after
    // its channel records is faulty. With two channel records the count stands at 1 + 2 * 67 = 135
    // and the first display record at 136.
    if (p >= image.size()) return std::nullopt;
    const std::size_t displayCount = image[p++];
    for (std::size_t i = 0; i < displayCount; ++i) {
        if (!recordIsSound(image, p, kDisplayRecordSize, kDisplayRecordType)) return std::nullopt;
        positions.displays.push_back(p);
        p += kDisplayRecordSize;
    }
    return positions;  // bytes after the last counted record are ignored
}

}  // namespace

// Bytes already in image stay in front of the new ones. The tables are taken by non-const
// reference because the checks may correct them, so a save can also change what the caller holds.
void BuildConfigFile(ConfigTables& tables, Bytes& image) {
    // Must come before the sizes are taken and the records built, so that the file holds the
    // checked values.
    CheckAllChannels(tables);
    // The format counts records and numbers pages in single bytes: a table beyond 255 records
    // (which the loader never produces) is written up to its 255th record.
    const std::size_t channelCount = std::min(tables.ChannelTable.size(), kMaxTableRecords);
    const std::size_t displayCount = std::min(tables.DisplayTable.size(), kMaxTableRecords);
    // The 2 stands for the two count bytes. For 32 channels and 4 pages the file takes 2 + 2144 +
    // 44 = 2190 bytes.
    image.reserve(image.size() + 2 + kChannelRecordSize * channelCount +
                  kDisplayRecordSize * displayCount);
    image.push_back(static_cast<std::uint8_t>(channelCount));
    for (std::size_t i = 0; i < channelCount; ++i) {
        AppendBytes(image, BuildChannelRecordBytes(tables, static_cast<int>(i)));
    }
    image.push_back(static_cast<std::uint8_t>(displayCount));
    for (std::size_t i = 0; i < displayCount; ++i) {
        AppendBytes(image, BuildDisplayRecordBytes(tables, static_cast<int>(i)));
    }
}

// An index outside the table gives a record of zeros. Its type byte is then 0, so locateRecords
// would refuse an image containing it.
std::array<std::uint8_t, kChannelRecordSize> BuildChannelRecordBytes(const ConfigTables& tables,
                                                                     int index) {
    // The braces set every byte to zero, which the bytes between the decimal places and the
    // checksum rely on, as nothing else writes them.
    std::array<std::uint8_t, kChannelRecordSize> record{};
    if (index < 0 || static_cast<std::size_t>(index) >= tables.ChannelTable.size()) return record;
    const ChannelRecord& channel = tables.ChannelTable[static_cast<std::size_t>(index)];
    record[0] = kChannelRecordType;
    record[kNumberOffset] = channel.ChannelNumber;
    for (std::size_t i = 0; i < kCoeffOffsets.size(); ++i) {
        PutNumberBytes(record, kCoeffOffsets[i], channel.PolyCoeffs[i]);
    }
    PutNumberBytes(record, kHighAlarmOffset, channel.HighAlarm);
    PutNumberBytes(record, kLowAlarmOffset, channel.LowAlarm);
    putText(record, kNameOffset, kNameLength, channel.ChannelName);
    putText(record, kAbbreviationOffset, kShortTextLength, channel.ChannelAbbreviation);
    putText(record, kUnitsOffset, kShortTextLength, channel.ChannelUnits);
    // 0..5 after the checks; an unchecked value is limited to what the byte holds.
    record[kDecimalPlacesOffset] =
        static_cast<std::uint8_t>(std::clamp<std::int32_t>(channel.DecimalPlaces, 0, 255));
    // Has to be the last write: any byte changed after it would make the record fail
    // recordIsSound.
    record[kChannelRecordSize - 1] =
        checksum(std::span<const std::uint8_t>(record).first(kChannelRecordSize - 1));
    return record;
}

// As with channels, an index outside the table gives only zeros, including the type byte.
std::array<std::uint8_t, kDisplayRecordSize> BuildDisplayRecordBytes(const ConfigTables& tables,
                                                                     int index) {
    std::array<std::uint8_t, kDisplayRecordSize> record{};
    if (index < 0 || static_cast<std::size_t>(index) >= tables.DisplayTable.size()) return record;
    const DisplayRecord& page = tables.DisplayTable[static_cast<std::size_t>(index)];
    record[0] = kDisplayRecordType;
    // BuildConfigFile stops at index 254, so the mask changes nothing there. A direct call with
    // index 256 would write page 0.
    record[kPageOffset] = static_cast<std::uint8_t>(index & 0xFF);
    for (std::size_t i = 0; i < kSlotReadingOrder.size(); ++i) {
        const DisplaySlot& slot = page.Slots[static_cast<std::size_t>(kSlotReadingOrder[i])];
        record[kFirstSlotOffset + 2 * i] = slot.ChannelNumber;
        record[kFirstSlotOffset + 2 * i + 1] = slot.Type;
    }
    record[kDisplayRecordSize - 1] =
        checksum(std::span<const std::uint8_t>(record).first(kDisplayRecordSize - 1));
    return record;
}

// Source must not be a view into destination, because the insertion can move the destination's
// storage.
void AppendBytes(Bytes& destination, std::span<const std::uint8_t> source) {
    destination.insert(destination.end(), source.begin(), source.end());
}

// Locating every record before applying the first is what makes the import all or nothing; a fault
// in the last record is found while the tables are still untouched.
ExtractResult ExtractConfigFile(ConfigTables& tables, std::span<const std::uint8_t> image) {
    const std::optional<RecordPositions> positions = locateRecords(image);
    if (!positions) return ExtractResult::Corrupt;
    // Applied in file order, so when two records name the same channel the second overwrites the
    // first.
    for (const std::size_t p : positions->channels) ExtractChannelRecord(tables, image, p);
    for (const std::size_t p : positions->displays) ExtractDisplayRecord(tables, image, p);
    return ExtractResult::Applied;
}

void ExtractChannelRecord(ConfigTables& tables, std::span<const std::uint8_t> image,
                          std::size_t position) {
    // Guards only the reads against the image's end. Type byte and checksum are not tested here;
    // locateRecords has done that for ExtractConfigFile.
    if (position >= image.size() || image.size() - position < kChannelRecordSize) return;
    const int target = FindChannelIndex(tables, image[position + kNumberOffset]);
    if (target < 0) return;  // a channel this table lacks: skipped
    // Decoded into a temporary and copied field by field, because assigning the whole record would
    // wipe the fields the file does not carry.
    ChannelRecord decoded = decodeChannelRecord(image, position);
    ChannelRecord& record = tables.ChannelTable[static_cast<std::size_t>(target)];
    // The number and the native-input notes are not in the file and keep their values.
    record.ChannelName = std::move(decoded.ChannelName);
    record.ChannelAbbreviation = std::move(decoded.ChannelAbbreviation);
    record.ChannelUnits = std::move(decoded.ChannelUnits);
    record.DecimalPlaces = decoded.DecimalPlaces;
    record.LowAlarm = decoded.LowAlarm;
    record.HighAlarm = decoded.HighAlarm;
    record.PolyCoeffs = decoded.PolyCoeffs;
}

void ExtractDisplayRecord(ConfigTables& tables, std::span<const std::uint8_t> image,
                          std::size_t position) {
    if (position >= image.size() || image.size() - position < kDisplayRecordSize) return;
    // The page byte counts from 0 and is used directly as the row, whatever the record's place in
    // the file.
    const std::size_t page = image[position + kPageOffset];
    // A page this table lacks (a file of the other variant may have more pages): skipped.
    if (page >= tables.DisplayTable.size()) return;
    tables.DisplayTable[page] = decodeDisplayRecord(image, position);
}

// Unlike ExtractConfigFile, this keeps records with unknown or repeated numbers, since it knows no
// tables to match them against.
std::optional<ConfigFileContents> ReadConfigFile(std::span<const std::uint8_t> image,
                                                 NumberReading numbers) {
    const std::optional<RecordPositions> positions = locateRecords(image);
    if (!positions) return std::nullopt;
    ConfigFileContents contents;
    for (const std::size_t p : positions->channels) {
        contents.Channels.push_back(decodeChannelRecord(image, p, numbers));
    }
    for (const std::size_t p : positions->displays) {
        contents.Pages.push_back(FilePage{image[p + kPageOffset], decodeDisplayRecord(image, p)});
    }
    return contents;
}

// Predicts what ExtractConfigFile does with the same tables by applying the same tests, without
// changing anything. With 4 rows and file pages 0, 1 and 5, page 5 is skipped and rows 2 and 3 are
// kept.
ImportFit CheckImportFit(const ConfigTables& tables, const ConfigFileContents& contents) {
    ImportFit fit;
    fit.FilePages = contents.Pages.size();
    fit.TablePages = tables.DisplayTable.size();
    std::vector<bool> named(tables.DisplayTable.size(), false);
    for (const FilePage& page : contents.Pages) {
        if (page.Page < named.size()) {
            named[page.Page] = true;
        } else {
            fit.SkippedPages.push_back(page.Page);
        }
    }
    for (std::size_t row = 0; row < named.size(); ++row) {
        // Rows are visited in ascending order and once each, so this list needs no sorting below.
        if (!named[row]) fit.KeptPages.push_back(static_cast<int>(row));
    }
    for (const ChannelRecord& channel : contents.Channels) {
        if (FindChannelIndex(tables, channel.ChannelNumber) < 0) {
            fit.SkippedChannels.push_back(channel.ChannelNumber);
        }
    }
    for (std::vector<int>* list : {&fit.SkippedPages, &fit.SkippedChannels}) {
        std::sort(list->begin(), list->end());
        // std::unique drops only neighbouring repeats, hence the sort before it: 9, 2, 9 becomes
        // 2, 9, 9 and then 2, 9. NumberList depends on this form to find its ranges.
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    return fit;
}

std::string_view DisplayUnitName(ToolVariant variant) {
    return variant == ToolVariant::Quadrant ? "quadrant display unit"
                                            : "two-line dashboard display";
}

namespace {

// "5", "5 and 6", "5 to 7", "2, 5 and 9": numbers plus `offset`, ranges of three or more
// joined.
std::string NumberList(const std::vector<int>& numbers, int offset) {
    std::vector<std::string> parts;
    // No step in the loop header: each pass handles a whole run of consecutive numbers, and i then
    // jumps behind it.
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        // A run of two stays as separate parts, giving "5 and 6" and not "5 to 6". The numbers 1,
        // 4, 5, 6, 8 with offset 1 become "2, 5 to 7 and 9".
        if (j >= i + 2) {
            parts.push_back(std::to_string(numbers[i] + offset) + " to " +
                            std::to_string(numbers[j] + offset));
        } else {
            for (std::size_t k = i; k <= j; ++k)
                parts.push_back(std::to_string(numbers[k] + offset));
        }
        i = j + 1;
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

bool Several(const std::vector<int>& numbers) {
    return numbers.size() > 1;
}

}  // namespace

// The page sentences come first, then the channel sentence on its own line. A file with pages 0 to
// 7 for a quadrant unit with 4 rows gives "The file holds 8 display pages, as a file for the
// two-line dashboard display does; the quadrant display unit has 4. Pages 5 to 8 of the file were
// not imported."
std::string DescribeImportFit(const ImportFit& fit, ToolVariant variant) {
    constexpr std::size_t kQuadrants = 4;
    std::string text;
    // Equal page counts alone do not silence this part: a file that repeats one page and lacks
    // another still leaves a row to report.
    if (!fit.SkippedPages.empty() || !fit.KeptPages.empty()) {
        const std::size_t rows = fit.TablePages;
        text = "The file holds " + std::to_string(fit.FilePages) + " display page" +
               (fit.FilePages == 1 ? "" : "s");
        // Which unit it is for, where the page count tells and differs from this unit's.
        if (variant == ToolVariant::Quadrant && fit.FilePages > kQuadrants) {
            text += ", as a file for the ";
            text += DisplayUnitName(ToolVariant::Dashboard);
            text += " does";
        } else if (variant == ToolVariant::Dashboard && fit.FilePages == kQuadrants &&
                   rows != kQuadrants) {
            text += ", as a file for the ";
            text += DisplayUnitName(ToolVariant::Quadrant);
            text += " does";
        }
        text += "; the ";
        text += DisplayUnitName(variant);
        text += " has " + std::to_string(rows) + ".";
        if (!fit.SkippedPages.empty()) {
            // The offset 1 turns the file's page numbers, which start at 0, into the numbering
            // shown to the user.
            text += std::string(Several(fit.SkippedPages) ? " Pages " : " Page ") +
                    NumberList(fit.SkippedPages, 1) + " of the file " +
                    (Several(fit.SkippedPages) ? "were" : "was") + " not imported.";
        }
        if (!fit.KeptPages.empty()) {
            text += std::string(Several(fit.KeptPages) ? " Pages " : " Page ") +
                    NumberList(fit.KeptPages, 1) + " keep" + (Several(fit.KeptPages) ? "" : "s") +
                    " what " + (Several(fit.KeptPages) ? "they" : "it") + " held.";
        }
    }
    if (!fit.SkippedChannels.empty()) {
        // The line break separates two parts, so it is left out when there is nothing to say about
        // pages.
        if (!text.empty()) text += "\n";
        // Offset 0, since channel numbers are shown as they stand in the file.
        text += std::string(Several(fit.SkippedChannels) ? "Channels " : "Channel ") +
                NumberList(fit.SkippedChannels, 0) + " of the file " +
                (Several(fit.SkippedChannels) ? "are" : "is") + " not in this configuration and " +
                (Several(fit.SkippedChannels) ? "were" : "was") + " not imported.";
    }
    return text;
}

}  // namespace config
