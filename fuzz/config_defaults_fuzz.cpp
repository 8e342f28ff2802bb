// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary text as a default channel or display file, and as a number. Input byte 0 chooses
// a mode; with bit 0 set the rest is spliced between a few lines of the shipped channel file,
// so that the fuzzer starts from accepted lines. A few lines, not the whole file: the parsers
// treat every line alike, and a short text keeps each run fast.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/checks.h"
#include "config/configfile.h"
#include "config/conversions.h"
#include "config/defaults.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The same text with every line end written as a single LF.
std::string withLfLineEnds(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

constexpr std::size_t kSplicedLines = 2;  // shipped lines on each side of the input

// kSplicedLines whole lines of the shipped channel file, from line `first` (wrapping round).
std::string_view shippedLines(std::size_t first) {
    static const std::vector<std::string_view> lines = [] {
        std::vector<std::string_view> out;
        const std::string_view shipped = config::BuiltInDefaultFile("DefaultVariables.csv");
        std::size_t start = 0;
        while (start < shipped.size()) {
            const std::size_t end = shipped.find('\n', start);
            const std::size_t next = end == std::string_view::npos ? shipped.size() : end + 1;
            out.push_back(shipped.substr(start, next - start));
            start = next;
        }
        return out;
    }();
    if (lines.size() < kSplicedLines) return {};
    first %= lines.size() - kSplicedLines + 1;
    const char* begin = lines[first].data();
    const std::string_view& last = lines[first + kSplicedLines - 1];
    return {begin, static_cast<std::size_t>(last.data() + last.size() - begin)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string text(input);
    if ((data[0] & 1) != 0) {
        const std::string_view before = shippedLines(data[0] >> 1);
        const std::string_view after = shippedLines((data[0] >> 1) + kSplicedLines);
        text = std::string(before) + text + std::string(after);
    }

    const double number = config::TextToNumber(input);
    require(std::isfinite(number));
    require(std::isfinite(config::ParseNumber(input)));

    std::size_t channelsLeftOut = 0;
    std::size_t displaysLeftOut = 0;
    config::ConfigTables tables;
    tables.ChannelTable = config::ParseChannelFile(text, &channelsLeftOut);
    tables.DisplayTable = config::ParseDisplayFile(text, &displaysLeftOut);
    require(!tables.ChannelTable.empty() && tables.ChannelTable.size() <= config::kMaxTableRecords);
    require(!tables.DisplayTable.empty() && tables.DisplayTable.size() <= config::kMaxTableRecords);
    require(channelsLeftOut == 0 || tables.ChannelTable.size() == config::kMaxTableRecords);

    // Every line ending loads the same.
    const std::string lf = withLfLineEnds(text);
    require(config::ParseChannelFile(lf) == tables.ChannelTable);
    require(config::ParseDisplayFile(lf) == tables.DisplayTable);

    // Whatever was loaded can be saved and read back.
    config::Bytes image;
    config::BuildConfigFile(tables, image);
    config::ConfigTables reread = tables;
    require(config::ExtractConfigFile(reread, image) == config::ExtractResult::Applied);

    std::string filtered(input);
    config::FilterText(filtered, static_cast<int>(data[0] % 16));
    require(filtered.size() == data[0] % 16u);
    return 0;
}
