// SPDX-License-Identifier: GPL-3.0-or-later
// Engineering channels: the input map against the shipped channel file and the monitor's
// channel rows, and the values and alarm crossings of a configuration built by dashcfg, on a
// session whose every time is known (the time pulse rises every 1000 bytes: offset o is at
// o / 1000 s).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/configfile.h"
#include "config/defaults.h"
#include "engineering/channels.h"
#include "session/tests/teststream.h"

namespace {

using engineering::AlarmKind;
using live::Quantity;

TEST(InputMap, AgreesWithTheShippedChannelFileAndTheChannelRows) {
    const auto records =
        config::ParseChannelFile(config::BuiltInDefaultFile("DefaultVariables.csv"));
    ASSERT_GT(records.size(), 20U);
    for (const config::ChannelRecord& record : records) {
        const auto input = engineering::FindInput(record.ChannelNumber);
        if (record.ChannelNumber == 4) {  // GPS heading: not in the stream
            EXPECT_FALSE(input);
            continue;
        }
        ASSERT_TRUE(input) << int{record.ChannelNumber};
        EXPECT_EQ(input->nativeUnit, record.NativeInputUnits) << int{record.ChannelNumber};
        // The polynomial takes the native unit: the stream's own, or a stated conversion.
        if (input->kind == engineering::InputKind::Quantity && input->scale == 1.0) {
            EXPECT_EQ(live::QuantityOf(input->quantity).unit, input->nativeUnit);
        }
    }
    const auto speed = engineering::FindInput(3);
    ASSERT_TRUE(speed);
    EXPECT_EQ(live::QuantityOf(speed->quantity).unit, "m/s");
    EXPECT_DOUBLE_EQ(speed->scale, 3.6);

    // Analogue inputs: channel number 28 + the row the type code feeds.
    for (int code = 20; code <= 35; ++code) {
        const int row = live::AnalogueChannelRow(code);
        const auto input = engineering::FindInput(28 + row);
        ASSERT_TRUE(input);
        EXPECT_EQ(live::QuantityOf(input->quantity).typeCode, code);
        EXPECT_EQ(live::QuantityLabel(input->quantity), "Channel " + std::to_string(row) + " [V]");
    }
    for (const int unmapped : {0, 4, 6, 9, 11, 19, 25, 28, 45, 255}) {
        EXPECT_FALSE(engineering::FindInput(unmapped)) << unmapped;
    }
}

TEST(InputMap, NativeUnitsOfTheStreamTakeItsValuesUnconverted) {
    config::ChannelRecord kmh;
    kmh.ChannelNumber = 3;
    kmh.NativeInputUnits = "km/h";
    config::ChannelRecord ms = kmh;
    ms.NativeInputUnits = " m/s ";
    config::ChannelRecord none = kmh;  // a configuration file's record: no native units
    none.NativeInputUnits.clear();
    for (const auto& [record, scale] : {std::pair{kmh, 3.6}, {ms, 1.0}, {none, 3.6}}) {
        const std::vector<config::ChannelRecord> records = {record};
        const engineering::ChannelSet set = engineering::MakeChannelSet(records);
        ASSERT_EQ(set.channels.size(), 1U);
        EXPECT_DOUBLE_EQ(set.channels[0].input.scale, scale) << record.NativeInputUnits;
    }
}

TEST(Polynomial, CubicInTheToolsOrderOfCoefficients) {
    struct Case {
        std::array<double, 4> c;
        double x;
        double expected;
    };
    const Case cases[] = {
        {{0, 0, 2.5, -1.25}, 0.5, 0.0},         // oil pressure sender: 0.5 V is 0 bar
        {{0, 0, 2.5, -1.25}, 4.5, 10.0},        // 4.5 V is 10 bar
        {{0.5, -1, 2, -3}, 2.0, 1.0},           // 4 - 4 + 4 - 3
        {{0.5, -1, 2, -3}, -1.0, -6.5},         // -0.5 - 1 - 2 - 3
        {{-0.9, 8.1, -49.5, 150}, 1.0, 107.7},  // the shipped oil temperature fit at 1 V
        {{0, 0, 30, 0}, 100.0, 3000.0},         // 2 pulses per revolution: 100 Hz is 3000 rpm
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(engineering::EvaluatePolynomial(c.c, c.x), c.expected, 1e-12) << c.x;
    }
}

// A temporary folder removed at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "engXXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    [[nodiscard]] std::filesystem::path file(const std::string& name) const {
        return m_path / name;
    }
    [[nodiscard]] bool ok() const { return !m_path.empty(); }

  private:
    std::filesystem::path m_path;
};

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// number, native name, native units, notes, name, abbreviation, units, decimals, low alarm,
// high alarm, c0 (x^3) .. c3 (constant). Coefficients chosen to be exact as 4-byte floats.
constexpr const char* kChannels =
    "29,Analogue input 1,V,oil pressure,Oil Pres,OP,Bar,1,1.5,8,0,0,2.5,-1.25\n"
    "30,Analogue input 2,V,a cubic,Cubic,CUB,X,2,-100000,100000,0.5,-1,2,-3\n"
    "3,GPS speed,km/h,speed,Speed,SPD,KPH,0,-100000,100000,0,0,1,0\n"
    "38,Analogue input 10,V,lambda,Lambda,LAM,,2,0.75,1.15,0,0,0.25,0.5\n"
    "10,Lap beacon,s,lap time,Lap Time,LAP,S,2,-100000,100000,0,0,1,0\n"
    "4,GPS heading,deg,heading,Heading,HDG,DEG,0,-100000,100000,0,0,1,0\n"
    "7,Spare,V,nothing feeds it,Spare,SPR,V,0,-100000,100000,0,0,1,0\n";

#ifdef DASHCFG_PROGRAM
session::Session knownSession() {
    sessiontest::StreamWriter w;
    w.pulse(0, true);
    w.pulse(3, false);
    w.analogue(100, 1, 0.5);  // 0 bar: below 1.5, a low crossing at 0.1 s in lap 0
    w.analogue(400, 1, 1.5);  // 2.5 bar
    w.beacon(500, false);     // lap 0: no lap time yet
    w.analogue(800, 2, 2.0);  // cubic: 1
    w.pulse(1000, true);
    w.pulse(1003, false);
    w.analogue(1200, 1, 3.5);  // 7.5 bar
    w.beacon(1250, true);      // lap 1 starts at 1.25 s
    w.analogue(1500, 1, 4.0);  // 8.75 bar: a high crossing at 1.5 s in lap 1
    w.analogue(1700, 1, 4.5);  // 10 bar: still high, no new crossing
    w.beacon(1750, false);     // lap time 0.5 s
    w.speed(1800, 12.5);       // 45 km/h
    w.analogue(1900, 2, 4.0);  // cubic: 32 - 16 + 8 - 3 = 21
    w.pulse(2000, true);
    w.pulse(2003, false);
    w.analogue(2100, 1, 2.0);   // 3.75 bar: back inside
    w.analogue(2300, 1, 4.0);   // 8.75 bar: high again at 2.3 s
    w.analogue(2400, 10, 2.0);  // lambda 1.0
    w.beacon(2500, true);       // lap 2
    w.analogue(2700, 1, 0.75);  // 0.625 bar: low at 2.7 s in lap 2
    w.pulse(3000, true);
    session::SessionBuilder builder;
    builder.checkPlausibility(false);  // a few samples far apart, each one chosen
    builder.feed(w.bytes());
    return builder.finish();
}

const engineering::Channel* find(const engineering::ChannelSet& set, int number) {
    for (const auto& channel : set.channels) {
        if (channel.number == number) return &channel;
    }
    return nullptr;
}

TEST(EngineeringChannels, ValuesAndAlarmsFromAConfigurationBuiltByDashcfg) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    writeText(dir.file("channels.csv"), kChannels);
    const std::string command = std::string("'") + DASHCFG_PROGRAM + "' build --channels '" +
                                dir.file("channels.csv").string() + "' --output '" +
                                dir.file("car.dat").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const engineering::LoadResult loaded = engineering::LoadChannelFile(dir.file("car.dat"));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const engineering::ChannelSet& set = loaded.set;
    ASSERT_EQ(set.channels.size(), 5U);
    ASSERT_EQ(set.skipped.size(), 2U);
    EXPECT_EQ(set.skipped[0].number, 4);
    EXPECT_EQ(set.skipped[0].name, "Heading");
    EXPECT_EQ(set.skipped[1].number, 7);

    const engineering::Channel* oil = find(set, 29);
    ASSERT_NE(oil, nullptr);
    EXPECT_EQ(oil->label(), "Oil Pres [Bar]");
    EXPECT_EQ(oil->decimals, 1);
    EXPECT_EQ(oil->lowAlarm, 1.5);
    EXPECT_EQ(oil->highAlarm, 8.0);
    EXPECT_EQ(oil->input.quantity, Quantity::Channel1);
    ASSERT_NE(find(set, 38), nullptr);
    EXPECT_EQ(find(set, 38)->label(), "Lambda []");

    // The same CSV read directly gives the same channels.
    const engineering::LoadResult fromCsv = engineering::LoadChannelFile(dir.file("channels.csv"));
    ASSERT_TRUE(fromCsv.ok) << fromCsv.error;
    ASSERT_EQ(fromCsv.set.channels.size(), set.channels.size());
    for (std::size_t i = 0; i < set.channels.size(); ++i) {
        EXPECT_EQ(fromCsv.set.channels[i].label(), set.channels[i].label());
        EXPECT_EQ(fromCsv.set.channels[i].poly, set.channels[i].poly);
    }

    const session::Session s = knownSession();
    struct Expected {
        int number;
        std::vector<double> time;
        std::vector<double> values;  // NaN: no value
    };
    const double none = std::nan("");
    const Expected expected[] = {
        {29, {0.1, 0.4, 1.2, 1.5, 1.7, 2.1, 2.3, 2.7}, {0, 2.5, 7.5, 8.75, 10, 3.75, 8.75, 0.625}},
        {30, {0.8, 1.9}, {1, 21}},
        {3, {1.8}, {45}},
        {38, {2.4}, {1.0}},
        {10, {0.5, 1.25, 1.75, 2.5}, {none, 0.0, 0.5, 0.0}},
    };
    for (const Expected& e : expected) {
        const engineering::Series series = engineering::Evaluate(s, *find(set, e.number));
        ASSERT_EQ(series.time.size(), e.time.size()) << e.number;
        for (std::size_t i = 0; i < e.time.size(); ++i) {
            EXPECT_NEAR(series.time[i], e.time[i], 1e-9) << e.number;
            if (std::isnan(e.values[i])) {
                EXPECT_TRUE(std::isnan(series.values[i])) << e.number;
            } else {
                // mV steps and float volts: within a few parts in 1e7.
                EXPECT_NEAR(series.values[i], e.values[i], 1e-5) << e.number << " at " << i;
            }
        }
    }

    const auto crossings = engineering::AlarmCrossings(engineering::Evaluate(s, *oil),
                                                       oil->highAlarm, oil->lowAlarm, &s);
    struct Crossing {
        AlarmKind kind;
        double time;
        int lap;
        double value;
    };
    const Crossing hand[] = {{AlarmKind::Low, 0.1, 0, 0.0},
                             {AlarmKind::High, 1.5, 1, 8.75},
                             {AlarmKind::High, 2.3, 1, 8.75},
                             {AlarmKind::Low, 2.7, 2, 0.625}};
    ASSERT_EQ(crossings.size(), std::size(hand));
    for (std::size_t i = 0; i < crossings.size(); ++i) {
        EXPECT_EQ(crossings[i].kind, hand[i].kind) << i;
        EXPECT_NEAR(crossings[i].time, hand[i].time, 1e-9) << i;
        EXPECT_EQ(crossings[i].lap, hand[i].lap) << i;
        EXPECT_NEAR(crossings[i].value, hand[i].value, 1e-5) << i;
    }

    // The wide table's columns, after the quantities, full precision.
    const engineering::EvaluatedSet evaluated = engineering::EvaluateAll(s, set);
    session::WideOptions wide;
    wide.rate = 1.0;
    wide.columns = {Quantity::Channel1};
    wide.extraColumns = evaluated.wideColumns();
    session::StringTextSink sink;
    ASSERT_TRUE(session::WriteWideCsv(s, wide, sink).ok);
    EXPECT_EQ(sink.text(),
              "Time [s],Lap,Channel 1 [V],Oil Pres [Bar],Cubic [X],Speed [KPH],Lambda [],"
              "Lap Time [S]\n"
              "0.000,0,,,,,,\n"
              "1.000,0,1.5,2.5,1,,,\n"
              "2.000,1,4.5,10,21,45,,0.5\n"
              "3.000,2,0.75,0.625,21,45,1,0\n");
}
#endif

TEST(EngineeringChannels, AlarmsStartBeyondSkipNaNAndEqualLimitsSetNone) {
    const double none = std::nan("");
    const engineering::Series series{{0, 1, 2, 3, 4, 5}, {9, none, 9, 5, none, -1}};
    const auto crossings = engineering::AlarmCrossings(series, 8.0, 0.0);
    ASSERT_EQ(crossings.size(), 2U);
    EXPECT_EQ(crossings[0].time, 0.0);  // starts beyond: a crossing; NaN at 1 s ends nothing
    EXPECT_EQ(crossings[1].kind, AlarmKind::Low);
    EXPECT_EQ(crossings[1].time, 5.0);
    EXPECT_TRUE(engineering::AlarmCrossings(series, 0.0, 0.0).empty());
}

TEST(EngineeringChannels, DamagedMissingOrEmptyFilesAreRefusedWithTheReason) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    config::ConfigTables tables;
    tables.ChannelTable = config::ParseChannelFile(kChannels);
    tables.DisplayTable.resize(1);
    config::Bytes image;
    config::BuildConfigFile(tables, image);
    const std::string good(image.begin(), image.end());
    ASSERT_TRUE(engineering::ParseChannelBytes(good, false, "car.dat").ok);
    std::string damaged = good;
    damaged[10] = static_cast<char>(damaged[10] ^ 0x20);

    struct Case {
        std::string file;
        std::string bytes;  // not written when empty and the file is missing
        bool write;
        std::string error;  // a part of the message
    };
    const Case cases[] = {
        {"damaged.dat", damaged, true, std::string(config::kCorruptDataText)},
        {"cut.dat", good.substr(0, good.size() - 1), true, std::string(config::kCorruptDataText)},
        {"empty.dat", "", true, std::string(config::kCorruptDataText)},
        {"nothing.csv", "a,b,c\n\n", true, "no channel line"},
        {"missing.dat", "", false, "cannot read"},
    };
    // The default file: from the first folder that holds it, else the built-in copy.
    writeText(dir.file("DefaultVariables.csv"), kChannels);
    const auto fromFolder =
        engineering::LoadDefaultChannels({dir.file("no-such-folder"), dir.file("")});
    ASSERT_TRUE(fromFolder.ok) << fromFolder.error;
    EXPECT_EQ(fromFolder.set.channels.size(), 5U);
    EXPECT_TRUE(fromFolder.note.empty());
    const auto builtIn = engineering::LoadDefaultChannels({dir.file("no-such-folder")});
    ASSERT_TRUE(builtIn.ok) << builtIn.error;
    EXPECT_EQ(builtIn.set.channels.size(), 26U);
    EXPECT_NE(builtIn.note.find("built-in"), std::string::npos) << builtIn.note;

    for (const Case& c : cases) {
        if (c.write) writeText(dir.file(c.file), c.bytes);
        const engineering::LoadResult result = engineering::LoadChannelFile(dir.file(c.file));
        EXPECT_FALSE(result.ok) << c.file;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.file << ": " << result.error;
        EXPECT_NE(result.error.find(c.file), std::string::npos) << result.error;
    }
}

}  // namespace
