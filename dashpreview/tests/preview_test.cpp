// SPDX-License-Identifier: GPL-3.0-or-later
// Composition of the preview lines, without a window.

#include "dashpreview/preview.h"

#include <gtest/gtest.h>

#include <cmath>

#include "config/tables.h"

namespace {

using namespace config;
using dashpreview::SlotInput;

// The channels of the worked examples: A "Oil temp"/"oil"/"C  " with 1 decimal place, B
// "Engine  "/"rpm"/"rpm" with none.
const dashpreview::SlotChannel kA{"Oil temp", "oil", "C  ", 1};
const dashpreview::SlotChannel kB{"Engine  ", "rpm", "rpm", 0};

struct LineCase {
    std::optional<SlotInput> left;
    std::optional<SlotInput> right;
    const char* line;
};

TEST(PreviewTest, WorkedExamplesOfTheUpperLine) {
    const LineCase cases[] = {
        {SlotInput{ShortVariable, kA}, SlotInput{ShortVariable, kB}, "OIL 000.0 RPM 00000 "},
        {SlotInput{ShortVariable, kA}, SlotInput{ShortBargraph, kB}, "OIL 000.0 RPM $$$$$ "},
        {SlotInput{LongVariable, kA}, SlotInput{ShortVariable, kB}, "OIL TEMP  000.0  C  "},
        {SlotInput{LongVariable, kA}, SlotInput{TimeGmt, kB}, "OIL TEMP  000.0  C  "},
        {SlotInput{LongBargraph, kB}, SlotInput{ShortBargraph, kA}, "RPM $$$$$$$$$$ 00000"},
        {SlotInput{LeaveBlank, kA}, SlotInput{TimeGmt, kB}, "          *GMT TIME*"},
        {SlotInput{DateGmt, kA}, SlotInput{LeaveBlank, kB}, "*GMT DATE*          "},
        {SlotInput{ShortBargraph, kA}, std::nullopt, "OIL $$$$$           "},
        {std::nullopt, std::nullopt, "                    "},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        dashpreview::PageSlots upper;
        upper[1] = c.left;
        upper[3] = c.right;
        EXPECT_EQ(dashpreview::ComposePreview(upper).upper, c.line);

        // The lower line is built the same way from slots 0 and 2.
        dashpreview::PageSlots lower;
        lower[0] = c.left;
        lower[2] = c.right;
        const dashpreview::PreviewLines lines = dashpreview::ComposePreview(lower);
        EXPECT_EQ(lines.lower, c.line);
        EXPECT_EQ(lines.upper, "                    ");
    }
}

TEST(PreviewTest, EditedDecimalPlacesChangeThePlaceholder) {
    dashpreview::SlotChannel edited = kA;
    edited.decimalPlaces = 3;
    dashpreview::PageSlots page;
    page[1] = SlotInput{ShortVariable, edited};
    page[3] = SlotInput{ShortVariable, kB};
    EXPECT_EQ(dashpreview::ComposePreview(page).upper, "OIL 0.000 RPM 00000 ");
}

TEST(PreviewTest, PlaceholdersKeepFiveCharactersForEveryValue) {
    const std::pair<double, const char*> cases[] = {
        {0, "00000"},   {1, "000.0"},  {2, "00.00"},   {3, "0.000"},
        {4, ".0000"},   {5, ".0000"},  // allowed by the checks; the unit shows at most 4 places
        {2.5, "00.00"}, {-1, "00000"}, {1e9, ".0000"},
    };
    for (const auto& [places, placeholder] : cases) {
        EXPECT_EQ(dashpreview::Placeholder(places), placeholder) << places;
    }
    // So a 5-place channel keeps its slot width, whatever slot came before it.
    dashpreview::SlotChannel five = kA;
    five.decimalPlaces = 5;
    EXPECT_EQ(dashpreview::SlotText(ShortVariable, five), "OIL .0000 ");
    EXPECT_EQ(dashpreview::SlotText(LongBargraph, five).size(), 41U);
}

TEST(PreviewTest, SlotTextsOfEveryType) {
    EXPECT_EQ(dashpreview::SlotText(LeaveBlank, kA), "          ");
    EXPECT_EQ(dashpreview::SlotText(ShortVariable, kB), "RPM 00000 ");
    EXPECT_EQ(dashpreview::SlotText(LongVariable, kB),
              "ENGINE    00000  RPM" + std::string(21, ' '));
    EXPECT_EQ(dashpreview::SlotText(ShortBargraph, kB), "RPM $$$$$ ");
    EXPECT_EQ(dashpreview::SlotText(LongBargraph, kA),
              "OIL $$$$$$$$$$ 000.0" + std::string(21, ' '));
    EXPECT_EQ(dashpreview::SlotText(DateGmt, kA), "*GMT DATE*");
    EXPECT_EQ(dashpreview::SlotText(TimeGmt, kA), "*GMT TIME*");
}

TEST(PreviewTest, LinesAreCutButNeverPadded) {
    EXPECT_EQ(dashpreview::ComposeLine("ABC", "DEF"), "ABCDEF");
    EXPECT_EQ(dashpreview::ComposeLine(std::string(15, 'x'), std::string(15, 'y')),
              std::string(15, 'x') + "yyyyy");
    // Only a..z are raised; other characters pass as they are.
    EXPECT_EQ(dashpreview::ToUpperAscii("a1 z\xe9"), "A1 Z\xe9");
}

TEST(PreviewTest, QuadrantLabelsOfEachQuadrant) {
    EXPECT_EQ(dashpreview::UpperQuadrantLabel(0), 2);
    EXPECT_EQ(dashpreview::LowerQuadrantLabel(0), 3);
    EXPECT_EQ(dashpreview::UpperQuadrantLabel(2), 6);
    EXPECT_EQ(dashpreview::LowerQuadrantLabel(3), 9);
}

}  // namespace

namespace {

// A measured value in the 5-character field of the placeholder: rounded to the channel's
// places, right-aligned; what does not fit is told apart from a real number.
TEST(PreviewValues, ValuesTakeThePlaceholdersField) {
    struct Case {
        double value;
        double places;
        const char* field;
    };
    const Case cases[] = {
        {3.75, 1, "  3.8"},         {3.749, 1, "  3.7"},  {8500, 0, " 8500"},
        {99999, 0, "99999"},        {100000, 0, "*****"}, {-12.34, 1, "-12.3"},
        {0.12345, 4, ".1235"},      {-0.5, 4, "*****"},   {-0.04, 1, "  0.0"},
        {1.005, 2, " 1.00"},        {14.2, 5, "*****"},   {0.9, 5, ".9000"},
        {std::nan(""), 2, "-----"}, {1e300, 0, "*****"},  {-1.5, 0, "   -2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dashpreview::FormatValue(c.value, c.places), c.field)
            << c.value << " with " << c.places << " places";
    }
}

TEST(PreviewValues, BarsFillBetweenTheAlarmsAndAlarmedSlotsAreMarked) {
    EXPECT_EQ(dashpreview::BarText(1.5, 1.5, 8, 10), "          ");
    EXPECT_EQ(dashpreview::BarText(4.75, 1.5, 8, 10), "$$$$$     ");
    EXPECT_EQ(dashpreview::BarText(9, 1.5, 8, 5), "$$$$$");
    EXPECT_EQ(dashpreview::BarText(5, 0, 0, 5), "     ");  // no alarm band: no scale

    dashpreview::PageSlots page;
    page[1] = SlotInput{ShortVariable, kA};  // oil temperature, 1 place
    page[3] = SlotInput{ShortBargraph, kB};  // rpm
    page[0] = SlotInput{LongVariable, kA};
    dashpreview::PageValues values;
    values[1] = dashpreview::SlotValue{123.45, 0, 120};  // beyond the high alarm
    values[3] = dashpreview::SlotValue{6000, 0, 8000};
    values[0] = dashpreview::SlotValue{80, 0, 120};
    const dashpreview::ValueLines lines = dashpreview::ComposeWithValues(page, values);
    EXPECT_EQ(lines.lines.upper, "OIL 123.5 RPM $$$$  ");
    EXPECT_EQ(lines.upperMarks, "!!!!!!!!!!          ");
    EXPECT_EQ(lines.lines.lower, "OIL TEMP   80.0  C  ");
    EXPECT_EQ(lines.lowerMarks, std::string(20, ' '));
    // Without values the page is the placeholder preview.
    EXPECT_EQ(dashpreview::ComposeWithValues(page, {}).lines, dashpreview::ComposePreview(page));
}

}  // namespace
