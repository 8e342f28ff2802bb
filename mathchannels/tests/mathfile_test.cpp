// SPDX-License-Identifier: GPL-3.0-or-later
// The math channel file: lines, comments, and the position of what is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mathchannels/mathfile.h"

namespace {

using mathchannels::ParseMathText;

// Runs the math file parser on short texts with known answers, then the loader on real paths.
// ParseMathText returns definitions and problems side by side, so one test checks what a good text
// yields and the next that a bad one gives a single problem at the right place. The loading test
// writes a scratch file in the temporary folder, first with a NUL byte and then without.
TEST(MathFile, ReadsNamesUnitsExpressionsAndSkipsComments) {
    const auto file = ParseMathText(
        "\xEF\xBB\xBF# brake balance\r\n"
        "\n"
        "Brake Bias [%] = 100 * \"Brake Front [Bar]\" / (\"Brake Front [Bar]\" + 1)  # note\r\n"
        "   Ratio = 2 * \"Speed [m/s]\"\n"
        "Hash [] = \"Odd # name [x]\" + 1\n"
        "Temp [°C] = 1");
    ASSERT_TRUE(file.problems.empty()) << file.problems.front().text();
    ASSERT_EQ(file.definitions.size(), 4U);
    EXPECT_EQ(file.definitions[0].label(), "Brake Bias [%]");
    EXPECT_EQ(file.definitions[0].expression,
              "100 * \"Brake Front [Bar]\" / (\"Brake Front [Bar]\" + 1)");
    EXPECT_EQ(file.definitions[0].line, 3);
    // Columns count from 1: "Brake Bias [%]" fills 1 to 14, "=" is at 16, and the expression
    // starts at 18.
    EXPECT_EQ(file.definitions[0].expressionColumn, 18);
    // A name without brackets has an empty unit, which the label still shows as "[]".
    EXPECT_EQ(file.definitions[1].label(), "Ratio []");
    EXPECT_EQ(file.definitions[1].line, 4);
    EXPECT_EQ(file.definitions[2].expression, "\"Odd # name [x]\" + 1");  // "#" in quotes
    EXPECT_EQ(file.definitions[3].label(), "Temp [°C]");
}

TEST(MathFile, ProblemsNameLineAndColumn) {
    struct Case {
        const char* text;
        int column;
        const char* words;  // in the message
    } cases[] = {
        {"Just words", 1, "no \"=\""},
        {"  = 1 + 2", 3, "no name"},
        {"Bad [x = 1", 5, "square brackets"},
        {"Bad [x] y = 1", 5, "square brackets"},
        {"Empty [x] =   # nothing", 12, "no expression"},
        {"Quote\" [x] = 1", 1, "double quote"},
        {"°Deg [x] = 1 + 2\n°Deg [x] = 3", 1, "defined twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto file = ParseMathText(c.text);
        // Fatal, because the lines below read problems[0].
        ASSERT_EQ(file.problems.size(), 1U);
        EXPECT_EQ(file.problems[0].column, c.column);
        EXPECT_NE(file.problems[0].message.find(c.words), std::string::npos)
            << file.problems[0].message;
    }
    const auto twice = ParseMathText("A [x] = 1\n\nA [x] = 2");
    ASSERT_EQ(twice.problems.size(), 1U);
    EXPECT_EQ(twice.problems[0].text("car.math"),
              "car.math: line 3, column 1: \"A [x]\" is defined twice");
    EXPECT_EQ(twice.definitions.size(), 1U);  // the first stays
}

TEST(MathFile, LoadRefusesWhatIsNoMathFile) {
    const auto folder = std::filesystem::temp_directory_path();
    EXPECT_FALSE(mathchannels::LoadMathFile(folder / "no such file.math").ok);
    EXPECT_FALSE(mathchannels::LoadMathFile(folder).ok);
    const auto binary = folder / ("mathfile_test_" + std::to_string(::getpid()) + ".math");
    {
        std::ofstream out(binary, std::ios::binary);
        // The NUL is streamed as a char of its own; inside a string literal it would end the text
        // there.
        out << "A [x] = 1\n" << '\0' << "junk";
    }
    const auto loaded = mathchannels::LoadMathFile(binary);
    EXPECT_FALSE(loaded.ok);
    EXPECT_NE(loaded.error.find("not a text file"), std::string::npos);
    {
        // Opening for output truncates, so the NUL and the junk are gone before the second load.
        std::ofstream out(binary, std::ios::binary);
        out << "A [x] = 1\n";
    }
    const auto good = mathchannels::LoadMathFile(binary);
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.file.definitions.size(), 1U);
    std::filesystem::remove(binary);
}

}  // namespace
