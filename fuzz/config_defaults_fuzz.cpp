// Arbitrary text as a default channel or display file, and as a number. Input byte 0 chooses
// a mode; with bit 0 set the rest is spliced into the shipped channel file, so that the
// fuzzer starts from accepted lines.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string text(input);
    if ((data[0] & 1) != 0) {
        const std::string_view shipped = config::BuiltInDefaultFile("DefaultVariables.csv");
        const std::size_t at = shipped.empty() ? 0 : (data[0] * 13u) % shipped.size();
        text = std::string(shipped.substr(0, at)) + text + std::string(shipped.substr(at));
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
