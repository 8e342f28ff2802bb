// SPDX-License-Identifier: GPL-3.0-or-later
// Expressions over channels of different rates, against tables computed by hand; the problems
// and their positions; and the wide table's check that a math cell is its expression of the
// row's other cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <sstream>

#include "mathchannels/evaluate.h"
#include "mathchannels/tests/fixtures.h"
#include "session/export.h"

namespace {

using mathchannels::Input;
using mathchannels::testing::Owned;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A at 1 Hz, B at other times, C with a missing value (NaN) in the middle, D with no samples.
const Owned kA{{0, 1, 2, 3}, {1, 2, 0, 4}};
const Owned kB{{0.5, 2.5}, {2, 0}};
const Owned kC{{0, 1, 2}, {1, kNaN, 3}};
const Owned kD{};

std::vector<Input> Inputs() {
    return {{"A [x]", kA.view()}, {"B [x]", kB.view()}, {"C [x]", kC.view()}, {"D [x]", kD.view()}};
}

mathchannels::Evaluation EvaluateText(const std::string& text) {
    const mathchannels::MathFile file = mathchannels::ParseMathText(text);
    EXPECT_TRUE(file.problems.empty());
    return mathchannels::EvaluateMath(file.definitions, Inputs());
}

void ExpectSame(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << "at " << i << ": " << got[i];
        } else {
            EXPECT_DOUBLE_EQ(got[i], want[i]) << "at " << i;
        }
    }
}

TEST(EvaluateMath, HandComputedTables) {
    struct Case {
        const char* expression;
        std::vector<double> time;
        std::vector<double> values;
    } cases[] = {
        {"2 * \"A [x]\" + 1", {0, 1, 2, 3}, {3, 5, 1, 9}},
        // Union of the times, each channel holding its latest value; B has none before 0.5,
        // 0 / 0 and 4 / 0 are no value.
        {"\"A [x]\" / \"B [x]\"", {0, 0.5, 1, 2, 2.5, 3}, {kNaN, 0.5, 1, 0, kNaN, kNaN}},
        {"\"A [x]\" - \"A [x]\" * 2", {0, 1, 2, 3}, {-1, -2, 0, -4}},
        // A gap in C stays a gap; C's value is held over B's times.
        {"\"C [x]\" + \"B [x]\"", {0, 0.5, 1, 2, 2.5}, {kNaN, 3, kNaN, 5, 3}},
        {"\"A [x]\" > 1 ? sqrt(\"A [x]\") : -1", {0, 1, 2, 3}, {-1, std::sqrt(2.0), -1, 2}},
        {"sqrt(\"A [x]\" - 1)", {0, 1, 2, 3}, {0, 1, kNaN, std::sqrt(3.0)}},
        {"max(\"A [x]\", \"B [x]\", 1.5)", {0, 0.5, 1, 2, 2.5, 3}, {kNaN, 2, 2, 2, 1.5, 4}},
        // A row where a channel named has no value has none, whatever the function.
        {"min(\"B [x]\", 1) + 0 * \"A [x]\"", {0, 0.5, 1, 2, 2.5, 3}, {kNaN, 1, 1, 1, 0, 0}},
        // A channel without samples gives none.
        {"\"D [x]\" + 1", {}, {}},
        {"\"A [x]\" + \"D [x]\"", {0, 1, 2, 3}, {kNaN, kNaN, kNaN, kNaN}},
        // No channel: a constant from 0.
        {"2 ^ 3", {0}, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const auto result = EvaluateText(std::string("M [x] = ") + c.expression);
        ASSERT_TRUE(result.problems.empty()) << result.problems.front().text();
        ASSERT_EQ(result.channels.size(), 1U);
        EXPECT_EQ(result.channels[0].series.time, c.time);
        ExpectSame(result.channels[0].series.values, c.values);
        EXPECT_FALSE(result.channels[0].timeFunctions);
    }
}

TEST(EvaluateMath, LaterLinesUseEarlierChannels) {
    const auto result =
        EvaluateText("Twice [x] = 2 * \"A [x]\"\nMore [x] = \"Twice [x]\" + \"A [x]\"");
    ASSERT_EQ(result.channels.size(), 2U);
    ExpectSame(result.channels[1].series.values, {3, 6, 0, 12});
    const auto wide = result.wideColumns();
    ASSERT_EQ(wide.size(), 2U);
    EXPECT_EQ(wide[1].header, "More [x]");
}

// The viewer evaluates on a thread of its own: the progress it shows, and a newer file or
// session stopping the evaluation at work. What is evaluated is the same as without either.
TEST(EvaluateMath, ProgressAndCancel) {
    // Enough rows for reports within a definition.
    Owned ramp;
    for (int i = 0; i < 300000; ++i) {
        ramp.time.push_back(i * 0.01);
        ramp.values.push_back(i);
    }
    const std::vector<Input> inputs{{"R [x]", ramp.view()}};
    const mathchannels::MathFile file = mathchannels::ParseMathText(
        "Twice [x] = 2 * \"R [x]\"\nRate [x/s] = ddt(\"Twice [x]\")\nBad [] = \"Q\"");
    ASSERT_EQ(file.definitions.size(), 3U);
    const mathchannels::Evaluation plain = mathchannels::EvaluateMath(file.definitions, inputs);

    std::vector<double> shares;
    mathchannels::EvaluationControl control;
    control.progress = [&shares](double share) { shares.push_back(share); };
    const mathchannels::Evaluation reported =
        mathchannels::EvaluateMath(file.definitions, inputs, {}, control);
    EXPECT_FALSE(reported.cancelled);
    ASSERT_EQ(reported.channels.size(), 2U);
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(reported.channels[c].series.values, plain.channels[c].series.values);
    }
    EXPECT_EQ(reported.problems.size(), plain.problems.size());
    ASSERT_GT(shares.size(), 6U);  // within the definitions too, not only between them
    EXPECT_TRUE(std::ranges::is_sorted(shares));
    EXPECT_EQ(shares.back(), 1.0);

    // Cancelled once the first definition is under way: no later channel is evaluated.
    std::atomic<bool> cancel{false};
    control.cancel = &cancel;
    control.progress = [&cancel](double share) {
        if (share > 0.0) cancel = true;
    };
    const mathchannels::Evaluation stopped =
        mathchannels::EvaluateMath(file.definitions, inputs, {}, control);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.channels.empty());
}

TEST(EvaluateMath, ProblemsNameTheirPosition) {
    struct Case {
        const char* line;
        int column;
        const char* words;
    } cases[] = {
        {"M [x] = \"Nope [x]\" + 1", 9, "no channel named \"Nope [x]\""},
        {"M [x] = \"A [x]\" * * 2", 19, "unexpected operator \"*\""},
        {"M [x] = 1 + (\"A [x]\"", 21, "parenthes"},
        {"M [x] = speed * 2", 9, "unknown name \"speed\""},
        {"M [x] = \"A [x] + 1", 9, "no closing double quote"},
        {"M [x] = 1 + \"\"", 13, "empty channel name"},
        {"M [x] = ddt(\"A [x]\"", 12, "not closed"},
        {"M [x] = ddt()", 9, "ddt takes one argument"},
        {"M [x] = movavg(\"A [x]\", -1)", 25, "window of movavg"},
        {"M [x] = movavg(\"A [x]\", 1, 2)", 9, "movavg takes two arguments"},
        {"M [x] = ddt(\"A [x]\" +)", 22, "unexpected end of expression"},
        {"M [x] = ddt(\"Gone [x]\")", 13, "no channel named \"Gone [x]\""},
        {"M [x] = 1, 2", 10, "one expression a line"},
        {"A [x] = 1", 1, "already a channel"},
        {"Wärme [°C] = \"A [x]\" \"B [x]\"", 22, "unexpected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto file = mathchannels::ParseMathText(c.line);
        ASSERT_TRUE(file.problems.empty());
        const auto result = mathchannels::EvaluateMath(file.definitions, Inputs());
        ASSERT_EQ(result.problems.size(), 1U);
        EXPECT_TRUE(result.channels.empty());
        EXPECT_EQ(result.problems[0].line, 1);
        EXPECT_EQ(result.problems[0].column, c.column) << result.problems[0].message;
        EXPECT_NE(result.problems[0].message.find(c.words), std::string::npos)
            << result.problems[0].message;
        EXPECT_EQ(result.problems[0].message.find("_v"), std::string::npos)
            << "a placeholder shows: " << result.problems[0].message;
    }
}

TEST(EvaluateMath, AChannelOfABrokenLineIsReportedWhereItIsUsed) {
    const auto result =
        EvaluateText("Bad [x] = 1 +\nGood [x] = 1\nUser [x] = \"Bad [x]\" + \"Good [x]\"");
    ASSERT_EQ(result.problems.size(), 2U);
    EXPECT_EQ(result.problems[1].line, 3);
    EXPECT_NE(result.problems[1].message.find("\"Bad [x]\" has a problem"), std::string::npos);
    ASSERT_EQ(result.channels.size(), 1U);
    EXPECT_EQ(result.channels[0].definition.label(), "Good [x]");
}

// A wide table row: its cells by column.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    return cells;
}

double Number(const std::string& cell) {
    double v = kNaN;
    std::from_chars(cell.data(), cell.data() + cell.size(), v);
    return v;
}

TEST(EvaluateMath, WideTableCellIsTheExpressionOfTheRow) {
    const session::Session s = mathchannels::testing::SimulatedSession(30);
    ASSERT_FALSE(s.empty());
    // Channels of different rates: the accelerometer, the GPS speed, an analogue input.
    const auto file = mathchannels::ParseMathText(
        "Mix [] = 100 * \"Lateral Acceleration [g]\" / (\"Speed [m/s]\" + \"Channel 1 [V]\")");
    const auto inputs = mathchannels::SessionInputs(s);
    const auto result = mathchannels::EvaluateMath(file.definitions, inputs, {&s});
    ASSERT_TRUE(result.problems.empty());
    session::WideOptions options;
    options.rate = 200.0;
    options.columns = std::vector{live::Quantity::LateralAcceleration, live::Quantity::Speed,
                                  live::Quantity::Channel1};
    options.extraColumns = result.wideColumns();
    session::StringTextSink sink;
    ASSERT_TRUE(session::WriteWideCsv(s, options, sink).ok);
    std::stringstream table(sink.text());
    std::string line;
    std::getline(table, line);
    EXPECT_EQ(line, "Time [s],Lap,Lateral Acceleration [g],Speed [m/s],Channel 1 [V],Mix []");
    int compared = 0;
    int empty = 0;
    while (std::getline(table, line)) {
        const auto cells = Cells(line);
        ASSERT_EQ(cells.size(), 6U) << line;
        if (cells[2].empty() || cells[3].empty() || cells[4].empty()) {
            EXPECT_EQ(cells[5], "") << line;
            ++empty;
            continue;
        }
        const double want = 100 * Number(cells[2]) / (Number(cells[3]) + Number(cells[4]));
        // The cells show the recorded 32-bit values in their shortest form.
        EXPECT_NEAR(Number(cells[5]), want, 1e-6 * std::abs(want) + 1e-9) << line;
        ++compared;
    }
    EXPECT_GT(compared, 5000);
    EXPECT_GT(empty, 0);  // before the GPS's first speed
}

}  // namespace

namespace {

TEST(UnionOfTimes, EachTimeOnceInOrder) {
    const Owned a{{0, 1, 1, 3}, {0, 0, 0, 0}};  // a time twice in one series: once
    const Owned b{{0.5, 1, 4}, {0, 0, 0}};
    const Owned none;
    const std::vector<mathchannels::SeriesView> views{a.view(), none.view(), b.view(), a.view()};
    EXPECT_EQ(mathchannels::UnionOfTimes(views), (std::vector<double>{0, 0.5, 1, 3, 4}));
    const std::vector<mathchannels::SeriesView> same{a.view(), a.view()};
    EXPECT_EQ(mathchannels::UnionOfTimes(same), (std::vector<double>{0, 1, 3}));
    EXPECT_TRUE(mathchannels::UnionOfTimes({}).empty());
    // The latest value at or before each time; the later of two samples at one time.
    const Owned twice{{1, 1, 2}, {5, 6, 7}};
    const std::vector<double> at{0, 1, 1.5, 9};
    const auto held = mathchannels::HoldOnto(twice.view(), at);
    EXPECT_TRUE(std::isnan(held[0]));
    EXPECT_EQ(std::vector<double>(held.begin() + 1, held.end()), (std::vector<double>{6, 6, 7}));
}

}  // namespace
