// SPDX-License-Identifier: GPL-3.0-or-later
// Texts of the channel editor's boxes and lists.

#include "config_ui/editortext.h"

#include <gtest/gtest.h>

#include <limits>

#include "config/conversions.h"

namespace {

using namespace config_ui;

// Checks the text conversions behind the editor's boxes with tables of input and expected result,
// without any window. NumberText turns a stored number into the shortest text that
// config::TextToNumber reads back as the same value. Two separate rules then treat the decimal
// places: CleanDecimalPlacesText for the box and StoredDecimalPlaces for the table. The last test
// covers the name filter and the entries of the channel list.
TEST(EditorTextTest, NumbersAreShownShortAndReadBackExactly) {
    const std::pair<double, const char*> cases[] = {
        {1, "1"},
        {0.5, "0.5"},
        {-12.25, "-12.25"},
        {100000, "100000"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {0.09999999, "0.09999999"},
        {1e-7, "1e-07"},
        {123456.789012345, "123456.789012345"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(editortext::NumberText(value), text);
        EXPECT_DOUBLE_EQ(config::TextToNumber(editortext::NumberText(value)), value) << text;
    }
}

// The fraction is cut off, not rounded, and the result is held to 0 to 4: "2,7" gives 2 where
// rounding would give 3, and the comma counts as a decimal point.
TEST(EditorTextTest, DecimalPlacesBoxOnLosingFocus) {
    const std::pair<const char*, const char*> cases[] = {
        {"7", "4"}, {"4.9", "4"}, {"2.5", "2"}, {"-1", "0"},   {"abc", "0"},   {"", "0"},
        {"3", "3"}, {"5", "4"},   {"2,7", "2"}, {"-0.5", "0"}, {"1e300", "4"},
    };
    for (const auto& [typed, cleaned] : cases) {
        EXPECT_EQ(editortext::CleanDecimalPlacesText(typed), cleaned) << typed;
    }
}

// Unlike the box rule, storing does not limit the value to 4, so "7" stays 7, and huge values stop
// at the ends of the range instead of wrapping.
TEST(EditorTextTest, DecimalPlacesAtAStoreRoundHalfToEvenWithinThe32BitRange) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"7", 7},
        {"abc", 0},
        {"1e12", std::numeric_limits<std::int32_t>::max()},
        {"-1e12", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& [typed, stored] : cases) {
        EXPECT_EQ(editortext::StoredDecimalPlaces(typed), stored) << typed;
    }
}

TEST(EditorTextTest, DescriptionBoxesAndChannelEntries) {
    // The leading space, "-" and "!" go, while the trailing space stays as the eighth character
    // allowed.
    EXPECT_EQ(editortext::CleanDescriptionText(" Oil-Temp! ", 8), "OilTemp ");
    EXPECT_EQ(editortext::CleanDescriptionText("rpm", 3), "rpm");
    EXPECT_EQ(editortext::CleanDescriptionText("Oil Temp #1", 8), "Oil Temp");

    config::ChannelRecord record;
    record.NativeInputName = "Analogue 3";
    record.ChannelName = "Oil     ";
    EXPECT_EQ(editortext::ChannelEntryText(record), "Analogue 3 : \"Oil     \"");
}

}  // namespace
