// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_ui/editortext.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "config/conversions.h"

namespace config_ui {

namespace editortext {

std::string NumberText(double value) {
    if (value == 0.0) {
        return "0";  // also for -0
    }
    char buffer[40];
    // Fifteen digits hide binary rounding: 0.1 + 0.2 shows as 0.3. The longest result, such as
    // -1.23456789012345e-308, has 22 characters and fits the buffer.
    const int written = std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return written > 0 ? std::string(buffer, static_cast<std::size_t>(written)) : "0";
}

std::string CleanDecimalPlacesText(std::string_view text) {
    // 2.9 gives 2, 0.7 gives 0 and 7 gives 4. The negated test below also catches NaN, which fails
    // every comparison.
    const double value = std::floor(config::TextToNumber(text));
    if (!(value > 0.0)) {  // negative, zero or not a number
        return "0";
    }
    if (value > 4.0) {
        return "4";
    }
    return std::to_string(static_cast<int>(value));
}

std::int32_t StoredDecimalPlaces(std::string_view text) {
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    // 2.5 gives 2 and 3.5 gives 4. NaN and the range limits are handled before the cast, because
    // converting a double that does not fit the integer is undefined.
    const double rounded = std::nearbyint(config::TextToNumber(text));  // halves to even
    if (std::isnan(rounded)) {
        return 0;
    }
    if (rounded <= kLow) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= kHigh) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

std::string CleanDescriptionText(std::string_view text, int width) {
    std::string cleaned(text);
    // FilterText changes its argument in place, so it gets a copy.
    config::FilterText(cleaned, width);
    return cleaned;
}

std::string ChannelEntryText(const config::ChannelRecord& record) {
    return record.NativeInputName + " : \"" + record.ChannelName + "\"";
}

}  // namespace editortext

}  // namespace config_ui
