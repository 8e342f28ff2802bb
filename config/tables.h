// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The channel and display tables of the configuration tool, and their lookups.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace config {

using Bytes = std::vector<std::uint8_t>;

// Which display unit the tool is built for; fixed at build time in each program.
enum class ToolVariant { Quadrant, Dashboard };

struct ChannelRecord {
    // Output = PolyCoeffs[0]*Input^3 + PolyCoeffs[1]*Input^2 + PolyCoeffs[2]*Input + PolyCoeffs[3]
    std::array<double, 4> PolyCoeffs{};
    double HighAlarm = 0.0;
    double LowAlarm = 0.0;
    std::string ChannelName;          // 8 characters after the checks
    std::string ChannelAbbreviation;  // 3 characters after the checks
    std::string ChannelUnits;         // 3 characters after the checks
    std::int32_t DecimalPlaces = 0;   // 0..5 after the checks
    // Read-only notes from the default channel file; never written to a configuration file.
    std::string NativeInputName;
    std::string NativeInputUnits;
    std::string Comments;
    std::uint8_t ChannelNumber = 0;  // identity used by display slots and files

    bool operator==(const ChannelRecord&) const = default;
};

// Display type codes; codes above 6 are invalid and repaired to ShortVariable.
enum DisplayType : std::uint8_t {
    LeaveBlank = 0,
    ShortVariable = 1,
    LongVariable = 2,  // slots 0 and 1 only; covers the right half of its line
    ShortBargraph = 3,
    LongBargraph = 4,  // slots 0 and 1 only; covers the right half of its line
    DateGmt = 5,
    TimeGmt = 6,
};
inline constexpr int kDisplayTypeCount = 7;

struct DisplaySlot {
    std::uint8_t ChannelNumber = 0;
    std::uint8_t Type = 0;  // a DisplayType code

    bool operator==(const DisplaySlot&) const = default;
};

// Slot 1: upper left, 3: upper right, 0: lower left, 2: lower right.
// Files store the slots in reading order 1, 3, 0, 2.
struct DisplayRecord {
    std::array<DisplaySlot, 4> Slots{};

    bool operator==(const DisplayRecord&) const = default;
};
inline constexpr std::array<int, 4> kSlotReadingOrder{1, 3, 0, 2};

// Both tables hold 1..255 records once loaded; the record index is the page number
// of a display record.
inline constexpr std::size_t kMaxTableRecords = 255;

struct ConfigTables {
    std::vector<ChannelRecord> ChannelTable;
    std::vector<DisplayRecord> DisplayTable;

    bool operator==(const ConfigTables&) const = default;
};

// Index of the last channel record with this channel number, or -1 when none has it.
[[nodiscard]] int FindChannelIndex(const ConfigTables& tables, int channelNumber);

// Code whose name matches exactly (case and spaces count); 0 for any other text.
[[nodiscard]] int DisplayTypeFromName(std::string_view name);

// Name of a display type code as the editor's type lists show it; empty for codes above 6.
[[nodiscard]] std::string_view DisplayTypeName(int code);

}  // namespace config
