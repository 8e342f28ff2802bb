// SPDX-License-Identifier: GPL-3.0-or-later
// The wide table and the lap table, on a small session whose every time is known: the time pulse
// rises every 1000 bytes from offset 0, so a message at offset o is at o / 1000 s.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "session/export.h"
#include "teststream.h"

namespace {

using live::Quantity;

// Builds the one session that the tests below share, with calls in ascending offset. The expected
// tables depend on these exact offsets and values: moving one message changes rows in several
// tests. No speed line is given to finish(), since the pulses alone time the stream.
session::Session knownSession() {
    sessiontest::StreamWriter w;
    for (std::uint64_t second = 0; second < 3; ++second) {
        w.pulse(second * 1000, true);
        w.pulse(second * 1000 + 3, false);
        switch (second) {
            case 0:
                w.position(100, -1.0, 52.0);
                w.accelerations(250, 1.5, 0.0);
                w.analogue(600, 16, 5.0);
                break;
            case 1:
                w.beacon(1006, true);
                // The beacon is already on, so this repeat is no rising edge and starts no lap:
                // lap 1 runs from 1.006 s to the rise at 2.506 s.
                w.beacon(1200, true);
                w.beacon(1300, false);
                w.accelerations(1500, -0.25, 0.0);
                w.speed(1800, 12.34);
                break;
            default:
                w.position(2100, -0.999, 52.001);
                w.beacon(2506, true);
                break;
        }
    }
    // Closes the third second and sets the session's end at 3.000 s, which fixes the row counts: 7
    // rows at 2 Hz, 151 at 50 Hz.
    w.pulse(3000, true);  // the last message
    session::SessionBuilder builder;
    builder.feed(w.bytes());
    return builder.finish();
}

// Splits at line feeds and drops them. The feed that ends the text adds no empty last line, so the
// size is the header plus the rows.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(WideCsv, LatestValueAtEachStepEmptyBeforeTheFirst) {
    const session::Session s = knownSession();
    session::WideOptions options;
    options.rate = 2.0;
    options.columns = {Quantity::LateralAcceleration, Quantity::Channel16, Quantity::Longitude};
    session::StringTextSink sink;
    const auto result = session::WriteWideCsv(s, options, sink);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.rows, 7U);
    // A row holds what arrived up to its own time. Channel 16 comes at 0.6 s, so it is empty at
    // 0.500 and 5 at 1.000. The lap follows the same rule: the rise at 2.506 s comes too late for
    // the 2.500 row, which stays in lap 1.
    EXPECT_EQ(sink.text(),
              "Time [s],Lap,Lateral Acceleration [g],Channel 16 [V],Longitude [degrees]\n"
              "0.000,0,,,\n"
              "0.500,0,1.5,,-1.0000000\n"
              "1.000,0,1.5,5,-1.0000000\n"
              "1.500,1,-0.25,5,-1.0000000\n"
              "2.000,1,-0.25,5,-1.0000000\n"
              "2.500,1,-0.25,5,-0.9990000\n"
              "3.000,2,-0.25,5,-0.9990000\n");
}

TEST(WideCsv, EveryQuantityByDefaultAtFiftyRowsASecond) {
    const session::Session s = knownSession();
    session::StringTextSink sink;
    const auto result = session::WriteWideCsv(s, {}, sink);
    ASSERT_TRUE(result.ok);
    const auto rows = lines(sink.text());
    ASSERT_EQ(rows.size(), 1U + 151U);  // 0 to 3 s at 50 Hz
    EXPECT_EQ(rows[0].rfind("Time [s],Lap,Lateral Acceleration [g],Longitudinal Acceleration [g],"
                            "Longitude [degrees],Latitude [degrees],Positional Accuracy [m],"
                            "Position X [m],Position Y [m],Speed [m/s],",
                            0),
              0U);
    EXPECT_NE(rows[0].find(",Channel 1 [V],"), std::string::npos);
    // The tail ",Channel 16 [V]" is 15 characters long, so this also proves that no column follows
    // it.
    EXPECT_EQ(rows[0].substr(rows[0].size() - 15), ",Channel 16 [V]");
    for (const std::string& row : rows) {
        // Time, lap and the quantities make 2 + kQuantityCount cells, hence one comma fewer. Empty
        // cells keep their commas, and the count works only because no default header holds a
        // comma itself.
        EXPECT_EQ(std::count(row.begin(), row.end(), ','), 1 + live::kQuantityCount);
    }
    EXPECT_EQ(rows[1].substr(0, 8), "0.000,0,");
    EXPECT_EQ(rows[2].substr(0, 8), "0.020,0,");
    // At 2.5 s: Position X and Y of the second fix, from the first (68.544 m east, 111.337 m
    // north), Time Pulse 0 after its fall at 2.003 s.
    std::vector<std::string> fields;
    // 2.5 s at 50 rows a second is step 125, and the header takes index 0.
    std::istringstream row(rows[1 + 125]);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    EXPECT_EQ(fields[0], "2.500");
    // The quantity columns stand in the order of the enum after time and lap, so a quantity's
    // value plus 2 is its field index.
    EXPECT_NEAR(std::stod(fields[2 + static_cast<int>(Quantity::PositionX)]), 68.544, 0.001);
    EXPECT_NEAR(std::stod(fields[2 + static_cast<int>(Quantity::PositionY)]), 111.337, 0.001);
    EXPECT_EQ(fields[2 + static_cast<int>(Quantity::TimePulse)], "0");
    EXPECT_EQ(fields[2 + static_cast<int>(Quantity::Speed)], "12.34");
}

TEST(WideCsv, ExtraColumnsAfterTheQuantitiesAtFullPrecision) {
    const session::Session s = knownSession();
    const std::vector<double> time = {0.4, 1.0, 2.2, 2.3};
    // The NaN at 1.0 s replaces the third before it, so the cells stay empty until a later sample.
    // Both -2.5 and 1e-7 fall between the steps at 2.0 and 2.5 s, so only the later one reaches
    // the table.
    const std::vector<double> values = {1.0 / 3.0, std::nan(""), -2.5, 1e-7};
    const std::vector<double> none;
    session::WideOptions options;
    options.rate = 2.0;
    options.range = {0.0, 2.5};
    options.columns = {Quantity::LateralAcceleration};
    options.extraColumns = {{"Oil Pres [Bar]", time, values}, {"Lambda []", none, none}};
    session::StringTextSink sink;
    ASSERT_TRUE(session::WriteWideCsv(s, options, sink).ok);
    EXPECT_EQ(sink.text(),
              "Time [s],Lap,Lateral Acceleration [g],Oil Pres [Bar],Lambda []\n"
              "0.000,0,,,\n"
              "0.500,0,1.5,0.3333333333333333,\n"
              "1.000,0,1.5,,\n"  // NaN: empty
              "1.500,1,-0.25,,\n"
              "2.000,1,-0.25,,\n"
              "2.500,1,-0.25,1e-07,\n");

    // An empty list of quantities: the extra columns only.
    options.columns.emplace();
    // The columns option now holds an empty list, which is not the same as leaving it unset: unset
    // writes every quantity.
    options.extraColumns = {{"Oil Pres [Bar]", time, values}};
    session::StringTextSink extraOnly;
    ASSERT_TRUE(session::WriteWideCsv(s, options, extraOnly).ok);
    EXPECT_EQ(extraOnly.text(),
              "Time [s],Lap,Oil Pres [Bar]\n0.000,0,\n0.500,0,0.3333333333333333\n1.000,0,\n"
              "1.500,1,\n2.000,1,\n2.500,1,1e-07\n");

    const std::vector<double> shortValues = {1.0};
    // Four times against one value: the export must refuse the mismatch before its first write, so
    // not even the header reaches the sink.
    options.extraColumns = {{"Bad []", time, shortValues}};
    session::StringTextSink refused;
    const auto result = session::WriteWideCsv(s, options, refused);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(refused.text(), "");
}

// Channel names are typed by users: a header cell holding a comma, a quote or a line break is
// quoted as RFC 4180 says, so that a spreadsheet keeps the columns; other names stay as typed.
TEST(WideCsv, HeaderCellsWithCommasQuotesOrLineBreaksAreQuoted) {
    // A lone carriage return needs quotes as much as a line feed does, and a quote inside a cell
    // is doubled. Semicolons and apostrophes need none, and an empty name stays an empty cell.
    const struct {
        const char* header;
        const char* cell;
    } cases[] = {
        {"Oil Pres [Bar]", "Oil Pres [Bar]"},
        {"Temp, Oil [C]", "\"Temp, Oil [C]\""},
        {"Boost \"A\" [kPa]", "\"Boost \"\"A\"\" [kPa]\""},
        {"Line\nTwo []", "\"Line\nTwo []\""},
        {"Line\rTwo []", "\"Line\rTwo []\""},
        {"Ratio ; x' [%]", "Ratio ; x' [%]"},
        {"", ""},
    };
    const session::Session s = knownSession();
    const std::vector<double> time = {0.0};
    const std::vector<double> values = {7.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        session::WideOptions options;
        options.rate = 1.0;
        options.range = {0.0, 1.0};
        options.columns = {Quantity::LateralAcceleration};
        // The second column shows that the cell before it ended where it should. Its sample at 0.0
        // s already counts in the row at 0.000, while the acceleration of 0.25 s first shows at
        // 1.000.
        options.extraColumns = {{c.header, time, values}, {"Last []", time, values}};
        session::StringTextSink sink;
        ASSERT_TRUE(session::WriteWideCsv(s, options, sink).ok);
        EXPECT_EQ(sink.text(), std::string("Time [s],Lap,Lateral Acceleration [g],") + c.cell +
                                   ",Last []\n0.000,0,,7,7\n1.000,0,1.5,7,7\n");
    }
}

TEST(WideCsv, OneLapOrATimeRange) {
    const session::Session s = knownSession();
    session::WideOptions options;
    options.rate = 2.0;
    options.columns = {Quantity::LateralAcceleration};

    struct Case {
        session::TimeRange range;
        const char* text;
    };
    // Steps count from the start of the range, not from whole multiples of the step: lap 1 gives
    // 1.006, 1.506 and 2.006, and leaves 2.506 to lap 2. An end past the session, such as 99,
    // stops at its last message, and a range without rows still succeeds with the header alone.
    const Case cases[] = {
        {session::LapRange(s, 1),  // 1.006 up to the next lap's start at 2.506
         "1.006,1,1.5\n1.506,1,-0.25\n2.006,1,-0.25\n"},
        {session::LapRange(s, 0), "0.000,0,\n0.500,0,1.5\n1.000,0,1.5\n"},
        {session::LapRange(s, 2), "2.506,2,-0.25\n"},  // incomplete: to the last message
        {{2.25, 99.0}, "2.250,1,-0.25\n2.750,2,-0.25\n"},
        {session::LapRange(s, 3), ""},  // no such lap
    };
    for (const Case& c : cases) {
        options.range = c.range;
        session::StringTextSink sink;
        ASSERT_TRUE(session::WriteWideCsv(s, options, sink).ok);
        EXPECT_EQ(sink.text(), "Time [s],Lap,Lateral Acceleration [g]\n" + std::string(c.text));
    }
}

TEST(Export, ErrorsAreReported) {
    const session::Session s = knownSession();
    // Refuses from the first write on. The sink's own error text must appear in the result after
    // the exporter's prefix.
    struct FullSink final : session::TextSink {
        bool write(std::string_view) override { return false; }
        [[nodiscard]] std::string errorText() const override { return "No space left on device"; }
    } full;
    auto result = session::WriteWideCsv(s, {}, full);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "cannot write the table: No space left on device");

    // Rates of no rows, and of rows finer than the read times (whose count outgrows any number).
    for (const double rate : {0.0, -1.0, std::nan(""), 1.000001e6, 1e300, HUGE_VAL}) {
        // NaN needs a check of its own, because it compares false with everything and passes a
        // plain test for rate <= 0. At 1.000001e6 the step is just under a microsecond.
        session::WideOptions options;
        options.rate = rate;
        session::StringTextSink sink;
        result = session::WriteWideCsv(s, options, sink);
        EXPECT_FALSE(result.ok) << rate;
        EXPECT_TRUE(sink.text().empty()) << rate;
    }
}

}  // namespace
