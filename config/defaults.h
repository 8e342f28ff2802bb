// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The default channel and display files read at start-up.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tables.h"

namespace config {

inline constexpr std::string_view kChannelFileName = "DefaultVariables.csv";
// A default file is a few kilobytes; a larger one than this is not read (Unreadable).
inline constexpr std::size_t kMaxDefaultFileSize = 16 * 1024 * 1024;
[[nodiscard]] std::string_view DefaultDisplayFileName(ToolVariant variant);

// Something the loader noticed; the tables are still usable afterwards.
struct LoadIssue {
    enum class Kind {
        Unreadable,      // missing or unreadable: the built-in copy of the shipped file was used
        TooManyRecords,  // more than 255 accepted lines: `count` lines after the 255th left out
        NoRecords  // no line of `count` comma-separated fields: the table holds one empty record
    };
    Kind kind = Kind::Unreadable;
    std::string file;    // full path as tried
    std::string detail;  // the system's reason, for Unreadable
    std::size_t count = 0;
};
using LoadReport = std::vector<LoadIssue>;

// One line per record; a line ends at CR LF, CR or LF. Lines with other than 14 (channel) or
// 8 (display) comma-separated fields are skipped. No accepted line gives one all-zero record.
// `leftOut`: accepted lines after the 255th; `accepted`: accepted lines, those left out included.
[[nodiscard]] std::vector<ChannelRecord> ParseChannelFile(std::string_view text,
                                                          std::size_t* leftOut = nullptr,
                                                          std::size_t* accepted = nullptr);
[[nodiscard]] std::vector<DisplayRecord> ParseDisplayFile(std::string_view text,
                                                          std::size_t* leftOut = nullptr,
                                                          std::size_t* accepted = nullptr);

// Replaces both tables from the files in `folder`; a missing file falls back to the built-in
// copy of the shipped default and is reported.
[[nodiscard]] LoadReport LoadDefaultTables(ConfigTables& tables, ToolVariant variant,
                                           const std::filesystem::path& folder);
// The same, each file from the first of `folders` that holds an entry of its name (the
// program's own folder first, then the installed data folder); a file that none of them holds is
// looked for, and reported, in the first folder.
[[nodiscard]] LoadReport LoadDefaultTables(ConfigTables& tables, ToolVariant variant,
                                           const std::vector<std::filesystem::path>& folders);
[[nodiscard]] std::filesystem::path FindDefaultFile(
    std::string_view fileName, const std::vector<std::filesystem::path>& folders);
// The same with the two files named explicitly; a missing or unreadable file falls back to
// the built-in copy of DefaultVariables.csv or of the variant's display file, and is reported.
[[nodiscard]] LoadReport LoadTablesFromFiles(ConfigTables& tables, ToolVariant variant,
                                             const std::filesystem::path& channelFile,
                                             const std::filesystem::path& displayFile);

// The shipped default file of this name as built into the library (byte for byte the file
// shipped beside the programs); empty for any other name.
[[nodiscard]] std::string_view BuiltInDefaultFile(std::string_view fileName);

// Readable one-line description of an issue, for a message box or stderr.
[[nodiscard]] std::string DescribeLoadIssue(const LoadIssue& issue);

}  // namespace config
