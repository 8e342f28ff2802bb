// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts of the channel editor: how numbers are shown in its boxes, how its description boxes
// are cleaned when they lose focus, and how the lists name a channel.

#include <cstdint>
#include <string>
#include <string_view>

#include "config/tables.h"

namespace config_ui {

namespace editortext {

// A number in a box: at most 15 significant digits and no trailing zeros (1, 0.5, -12.25,
// 100000); the exponent form ("1e-07") for very small or very large magnitudes, which
// TextToNumber reads back.
[[nodiscard]] std::string NumberText(double value);

// Decimal-places box on losing focus: the largest whole number not above the typed value,
// limited to 0..4 (unreadable text reads as 0).
[[nodiscard]] std::string CleanDecimalPlacesText(std::string_view text);

// Decimal-places box at a store: nearest whole number (a half to the even neighbour),
// limited to the signed 32-bit range; the checks bring it into 0..5 afterwards.
[[nodiscard]] std::int32_t StoredDecimalPlaces(std::string_view text);

// Name, abbreviation or units box on losing focus: letters, digits and spaces, trimmed, cut
// and padded to width characters.
[[nodiscard]] std::string CleanDescriptionText(std::string_view text, int width);

// Entry of a channel in the channel lists: native input name, " : ", and the channel name in
// double quotes with its trailing spaces kept.
[[nodiscard]] std::string ChannelEntryText(const config::ChannelRecord& record);

}  // namespace editortext

}  // namespace config_ui
