// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/defaults.h"

#include <cmath>
#include <limits>
#include <optional>

#include "config/conversions.h"
#include "fileio/fileio.h"

namespace config {

namespace detail {
// Generated at build time from the files in config/defaults/.
extern const std::string_view kBuiltInVariables;
// Complete file texts in the same comma-separated form as the files on disk; loadText hands them
// to the same parsers when a file cannot be read.
extern const std::string_view kBuiltInLumoDisplays;
extern const std::string_view kBuiltInOrvelDisplays;
}  // namespace detail

namespace {

// Serves both as the name looked for on disk and as the key in BuiltInDefaultFile, so a file and
// its built-in copy stay paired.
constexpr std::string_view kLumoDisplayFileName = "DefaultLumoDisplays.csv";
constexpr std::string_view kOrvelDisplayFileName = "DefaultOrvelDisplays.csv";
// Ten single fields followed by the four polynomial coefficients. A line with any other number of
// fields is no record.
constexpr std::size_t kChannelFieldCount = 14;
// Channel and type for each of the four slots. There is no page field: a record's place in the
// file decides its row.
constexpr std::size_t kDisplayFieldCount = 8;

// Calls `onLine` for every line; a line ends at CR LF, at a CR alone or at an LF alone.
// Text after the last line end is a line too.
template <typename OnLine>
void forEachLine(std::string_view text, OnLine onLine) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // The line is a view into text without its line end, so it is valid only as long as
            // text is.
            onLine(text.substr(start, i - start));
            // CR LF is skipped as a pair; otherwise the LF would be taken as the end of a further,
            // empty line. In "a\r\nb" the first line ends at 1 and the next starts at 3.
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? std::size_t{2}
                                                                           : std::size_t{1};
            start = i;
        } else {
            ++i;
        }
    }
    // Text that ends with a line end leaves nothing here, so no empty last line is reported.
    if (start < text.size()) onLine(text.substr(start));
}

// Fields split at every comma, untrimmed; an empty line is one empty field.
[[nodiscard]] std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            // The rest after the last comma is a field even when empty: "a,,b," has four fields.
            // Quotes have no special meaning, so a comma between them splits too.
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

// Rounded to an integer, halves to the even neighbour, limited to the given range.
[[nodiscard]] double roundedField(std::string_view field, double low, double high) {
    // Unreadable text counts as 0 before the limits apply. Halves go to even: "2.5" gives 2 and
    // "3.5" gives 4.
    return ClampValue(low, std::nearbyint(TextToNumber(field)), high);
}

// The limits make the cast fit: "300" becomes 255, "-3" and "abc" become 0.
[[nodiscard]] std::uint8_t byteField(std::string_view field) {
    return static_cast<std::uint8_t>(roundedField(field, 0.0, 255.0));
}

// Shared by both parsers: picks the lines with the right number of fields and lets fill turn each
// into a record. With 260 such lines it returns 255 records, sets leftOut to 5 and accepted to
// 260.
template <typename Record, typename Fill>
[[nodiscard]] std::vector<Record> parseRecords(std::string_view text, std::size_t fieldCount,
                                               std::size_t* leftOut, std::size_t* accepted,
                                               Fill fill) {
    std::vector<Record> records;
    std::size_t extra = 0;
    std::size_t lines = 0;
    forEachLine(text, [&](std::string_view line) {
        const std::vector<std::string_view> fields = splitFields(line);
        if (fields.size() != fieldCount) return;  // skipped silently
        ++lines;
        if (records.size() >= kMaxTableRecords) {
            ++extra;
            return;
        }
        // The record is created in place and filled through the reference, so a field that fill
        // does not set keeps its default.
        fill(records.emplace_back(), fields);
    });
    // A table is never empty: the rest of the tool relies on a first record.
    if (records.empty()) records.emplace_back();
    if (leftOut != nullptr) *leftOut = extra;
    // The record added for an empty table is not counted, which lets reportNoRecords tell it from
    // a real one.
    if (accepted != nullptr) *accepted = lines;
    return records;
}

// The file's text, or the built-in copy with an Unreadable issue in the report.
[[nodiscard]] std::string loadText(const std::filesystem::path& path, std::string_view builtIn,
                                   LoadReport& report) {
    fileio::ReadResult read = fileio::ReadFileBounded(path, kMaxDefaultFileSize);
    // A file that can be read is used whatever it contains; one without usable lines ends as a
    // single empty record, not as the built-in copy.
    if (read.ok()) return std::move(read.data);
    LoadIssue issue;
    issue.kind = LoadIssue::Kind::Unreadable;
    issue.file = path.string();
    // The size limit gets its own wording with the limit in it; other failures use the text of the
    // error code.
    issue.detail = read.error == fileio::FileError::TooLarge
                       ? "larger than " + std::to_string(kMaxDefaultFileSize) + " bytes"
                       : read.reason.message();
    report.push_back(std::move(issue));
    return std::string(builtIn);
}

void reportLeftOut(const std::filesystem::path& path, std::size_t leftOut, LoadReport& report) {
    if (leftOut == 0) return;
    LoadIssue issue;
    issue.kind = LoadIssue::Kind::TooManyRecords;
    issue.file = path.string();
    issue.count = leftOut;
    report.push_back(std::move(issue));
}

// A file that was read but holds no record (a table saved with semicolons, say) is named, so
// that the one empty record does not come as a surprise.
void reportNoRecords(const std::filesystem::path& path, std::size_t accepted,
                     std::size_t fieldCount, LoadReport& report) {
    if (accepted != 0) return;
    LoadIssue issue;
    issue.kind = LoadIssue::Kind::NoRecords;
    issue.file = path.string();
    // For this kind the count is the number of fields a line should have, not a number of records;
    // DescribeLoadIssue words it that way.
    issue.count = fieldCount;
    report.push_back(std::move(issue));
}

}  // namespace

std::string_view DefaultDisplayFileName(ToolVariant variant) {
    return variant == ToolVariant::Quadrant ? kLumoDisplayFileName : kOrvelDisplayFileName;
}

// Both pointers may be null when the caller does not need the counts. Texts are taken over with
// their spaces and at full length; nothing here cuts them to the widths of the binary record.
std::vector<ChannelRecord> ParseChannelFile(std::string_view text, std::size_t* leftOut,
                                            std::size_t* accepted) {
    return parseRecords<ChannelRecord>(
        text, kChannelFieldCount, leftOut, accepted,
        [](ChannelRecord& record, const std::vector<std::string_view>& fields) {
            record.ChannelNumber = byteField(fields[0]);
            record.NativeInputName = fields[1];
            record.NativeInputUnits = fields[2];
            record.Comments = fields[3];
            record.ChannelName = fields[4];
            record.ChannelAbbreviation = fields[5];
            record.ChannelUnits = fields[6];
            // Limited to the 32-bit range first, because converting a larger double to an integer
            // is undefined. The range that makes sense for decimal places is not enforced here.
            record.DecimalPlaces = static_cast<std::int32_t>(
                roundedField(fields[7], std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max()));
            record.LowAlarm = TextToNumber(fields[8]);
            record.HighAlarm = TextToNumber(fields[9]);
            for (std::size_t i = 0; i < record.PolyCoeffs.size(); ++i) {
                record.PolyCoeffs[i] = TextToNumber(fields[10 + i]);
            }
        });
}

std::vector<DisplayRecord> ParseDisplayFile(std::string_view text, std::size_t* leftOut,
                                            std::size_t* accepted) {
    return parseRecords<DisplayRecord>(
        text, kDisplayFieldCount, leftOut, accepted,
        [](DisplayRecord& record, const std::vector<std::string_view>& fields) {
            for (std::size_t i = 0; i < kSlotReadingOrder.size(); ++i) {
                // The fields follow the same slot order as the binary display record, just without
                // type, page and checksum bytes: i = 2 takes fields 4 and 5.
                DisplaySlot& slot = record.Slots[static_cast<std::size_t>(kSlotReadingOrder[i])];
                slot.ChannelNumber = byteField(fields[2 * i]);
                slot.Type = byteField(fields[2 * i + 1]);
            }
        });
}

// Replaces both tables in every case and never stops early; problems only show in the returned
// report, channel file first.
LoadReport LoadTablesFromFiles(ConfigTables& tables, ToolVariant variant,
                               const std::filesystem::path& channelFile,
                               const std::filesystem::path& displayFile) {
    LoadReport report;
    std::size_t leftOut = 0;
    std::size_t accepted = 0;
    const std::string channelText =
        loadText(channelFile, BuiltInDefaultFile(kChannelFileName), report);
    tables.ChannelTable = ParseChannelFile(channelText, &leftOut, &accepted);
    // Both reports must come before the display file is parsed, since that call overwrites leftOut
    // and accepted.
    reportLeftOut(channelFile, leftOut, report);
    reportNoRecords(channelFile, accepted, kChannelFieldCount, report);

    const std::string displayText =
        loadText(displayFile, BuiltInDefaultFile(DefaultDisplayFileName(variant)), report);
    tables.DisplayTable = ParseDisplayFile(displayText, &leftOut, &accepted);
    reportLeftOut(displayFile, leftOut, report);
    reportNoRecords(displayFile, accepted, kDisplayFieldCount, report);
    return report;
}

LoadReport LoadDefaultTables(ConfigTables& tables, ToolVariant variant,
                             const std::filesystem::path& folder) {
    return LoadTablesFromFiles(tables, variant, folder / kChannelFileName,
                               folder / DefaultDisplayFileName(variant));
}

// The order of the folders is their priority: the first one holding the file wins.
std::filesystem::path FindDefaultFile(std::string_view fileName,
                                      const std::vector<std::filesystem::path>& folders) {
    for (const std::filesystem::path& folder : folders) {
        // With the error code argument a folder that cannot be examined does not throw; it counts
        // as not holding the file.
        std::error_code error;
        // An entry that exists but cannot be read is still the one used, and reported.
        if (std::filesystem::exists(folder / fileName, error)) return folder / fileName;
    }
    // When no folder has the file, the path in the first one is returned, so that the failed read
    // names a sensible place in the report. Without folders the bare name is left.
    return folders.empty() ? std::filesystem::path(fileName) : folders.front() / fileName;
}

LoadReport LoadDefaultTables(ConfigTables& tables, ToolVariant variant,
                             const std::vector<std::filesystem::path>& folders) {
    // Each file is searched for on its own, so the two may come from different folders.
    return LoadTablesFromFiles(tables, variant, FindDefaultFile(kChannelFileName, folders),
                               FindDefaultFile(DefaultDisplayFileName(variant), folders));
}

std::string_view BuiltInDefaultFile(std::string_view fileName) {
    if (fileName == kChannelFileName) return detail::kBuiltInVariables;
    if (fileName == kLumoDisplayFileName) return detail::kBuiltInLumoDisplays;
    if (fileName == kOrvelDisplayFileName) return detail::kBuiltInOrvelDisplays;
    // An unknown name gives an empty text, which the parsers turn into one empty record.
    return {};
}

std::string DescribeLoadIssue(const LoadIssue& issue) {
    switch (issue.kind) {
        case LoadIssue::Kind::Unreadable:
            return "Cannot read \"" + issue.file + "\" (" + issue.detail +
                   "); using the built-in copy of the shipped file.";
        case LoadIssue::Kind::TooManyRecords:
            // The limit is written out in this text, while parseRecords cuts at kMaxTableRecords;
            // both have to change together.
            return "\"" + issue.file +
                   "\" holds more than 255 records; the first 255 are used and " +
                   std::to_string(issue.count) + " left out.";
        case LoadIssue::Kind::NoRecords:
            return "\"" + issue.file + "\" holds no line of " + std::to_string(issue.count) +
                   " comma-separated fields; one empty record is used.";
    }
    return {};
}

}  // namespace config
