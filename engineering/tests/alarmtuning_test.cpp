// SPDX-License-Identifier: GPL-3.0-or-later
// Alarm tuning: crossings counted per lap, and changed limits and places written back into the
// configuration file they came from, which reads as before except for the changed fields.
#include "engineering/alarmtuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "config/checks.h"
#include "config/configfile.h"
#include "config/conversions.h"
#include "config/defaults.h"
#include "session/tests/teststream.h"

namespace {

using engineering::AlarmCrossing;
using engineering::AlarmKind;
using engineering::LapAlarmCount;

TEST(AlarmTuning, CrossingsAreCountedPerLapInLapOrder) {
    struct Case {
        const char* what;
        std::vector<AlarmCrossing> crossings;
        std::vector<LapAlarmCount> counts;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one lap, both kinds",
         {{AlarmKind::High, 10, 1, 9}, {AlarmKind::Low, 12, 1, 1}, {AlarmKind::High, 14, 1, 9}},
         {{1, 2, 1, 10}}},
        {"laps apart, out lap first, a lap without crossings left out",
         {{AlarmKind::Low, 2, 0, 1}, {AlarmKind::High, 30, 3, 9}, {AlarmKind::High, 33, 3, 9}},
         {{0, 0, 1, 2}, {3, 2, 0, 30}}},
        {"out of lap order (the caller's order is kept per lap)",
         {{AlarmKind::High, 50, 2, 9}, {AlarmKind::Low, 20, 1, 1}, {AlarmKind::High, 40, 2, 9}},
         {{1, 0, 1, 20}, {2, 2, 0, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(engineering::CountAlarmsPerLap(c.crossings), c.counts);
    }
}

// A session's crossings of a channel: the counts follow the limits given.
TEST(AlarmTuning, NewLimitsRecountTheLapsOfASession) {
    sessiontest::StreamWriter w;
    std::uint64_t offset = 100;
    // Lap beacon before samples 0 and 10: the out lap is empty, laps 1 and 2 have 10 samples.
    for (int i = 0; i < 20; ++i) {
        if (i % 10 == 0) {
            w.beacon(offset, true);
            w.beacon(offset + 40, false);
            offset += 100;
        }
        w.analogue(offset, 1, i % 2 == 0 ? 1.0 : 3.0 + 0.1 * i);  // 1 V, then 3.1 .. 4.9 V
        offset += 500;
    }
    session::SessionBuilder builder;
    builder.checkPlausibility(false);  // the jumps between 1 V and 3 to 5 V are the point
    builder.feed(w.bytes());
    const session::Session s = builder.finish();
    engineering::Channel channel;
    channel.number = 29;
    channel.poly = {0, 0, 1, 0};
    channel.input = *engineering::FindInput(29);
    const engineering::Series series = engineering::Evaluate(s, channel);
    struct Case {
        double high, low;
        std::vector<std::pair<int, int>> highPerLap;  // lap, high crossings
    };
    const Case cases[] = {
        {5.0, 0.0, {}},
        {4.0, 0.0, {{2, 5}}},  // 4.1, 4.3 ... 4.9 in lap 2
        {3.0, 0.0, {{1, 5}, {2, 5}}},
        {3.0, 3.0, {}},  // equal limits: no alarm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.high);
        const std::vector<AlarmCrossing> crossings =
            engineering::AlarmCrossings(series, c.high, c.low, &s);
        std::vector<std::pair<int, int>> got;
        for (const LapAlarmCount& count : engineering::CountAlarmsPerLap(crossings)) {
            got.emplace_back(count.lap, count.high);
        }
        EXPECT_EQ(got, c.highPerLap);
    }
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// What the configuration tools hold after importing `bytes` into their shipped tables.
config::ConfigTables Imported(const std::string& bytes, config::ToolVariant variant) {
    config::ConfigTables tables;
    tables.ChannelTable =
        config::ParseChannelFile(config::BuiltInDefaultFile(config::kChannelFileName));
    tables.DisplayTable = config::ParseDisplayFile(
        config::BuiltInDefaultFile(config::DefaultDisplayFileName(variant)));
    config::CheckAllChannels(tables);
    EXPECT_EQ(
        config::ExtractConfigFile(
            tables, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
        config::ExtractResult::Applied);
    config::CheckAllChannels(tables);
    return tables;
}

config::ConfigFileContents Read(const std::string& bytes) {
    const auto contents = config::ReadConfigFile(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(contents.has_value());
    return contents.value_or(config::ConfigFileContents{});
}

// The number the file's 4-byte format keeps of `value`.
double AsStored(double value) {
    const auto bytes = config::NumberToBytes(value);
    return config::BytesToNumber(bytes, 0);
}

class AlarmWriteBack : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir =
            std::filesystem::temp_directory_path() /
            ("alarmtuning_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path m_dir;
};

// A configuration as the tools save it (both units), with two records of channel 29 (the later
// one is the one in use): reading the written file gives what reading the original gives, with
// only the edited fields of the edited records changed, both as records and as the tools import
// it; an edit of a channel the file lacks is returned.
TEST_F(AlarmWriteBack, TheWrittenFileReadsAsTheOriginalExceptTheChangedFields) {
    for (const config::ToolVariant variant :
         {config::ToolVariant::Quadrant, config::ToolVariant::Dashboard}) {
        SCOPED_TRACE(static_cast<int>(variant));
        config::ConfigTables tables;
        tables.ChannelTable =
            config::ParseChannelFile(config::BuiltInDefaultFile(config::kChannelFileName));
        tables.DisplayTable = config::ParseDisplayFile(
            config::BuiltInDefaultFile(config::DefaultDisplayFileName(variant)));
        config::ChannelRecord early =
            tables.ChannelTable.at(static_cast<std::size_t>(config::FindChannelIndex(tables, 29)));
        early.HighAlarm = 42;
        tables.ChannelTable.insert(tables.ChannelTable.begin(), early);
        config::Bytes image;
        config::BuildConfigFile(tables, image);
        const std::string original(image.begin(), image.end());
        const std::filesystem::path in = m_dir / "car.dat";
        const std::filesystem::path out = m_dir / "tuned.dat";
        WriteAll(in, original);

        const engineering::AlarmEdit edits[] = {{29, 9.37, 1.2, 3}, {30, 0, 0, 0}, {200, 1, 0, 1}};
        const engineering::SaveResult saved = engineering::SaveWithAlarmEdits(in, out, edits);
        ASSERT_TRUE(saved.ok) << saved.error;
        ASSERT_EQ(saved.unmatched.size(), 1U);
        EXPECT_EQ(saved.unmatched[0].channelNumber, 200);
        EXPECT_EQ(ReadAll(in), original);  // the original is left alone
        const std::string written = ReadAll(out);

        config::ConfigFileContents expected = Read(original);
        const config::ConfigFileContents got = Read(written);
        ASSERT_EQ(got.Channels.size(), expected.Channels.size());
        for (std::size_t i = expected.Channels.size(); i-- > 0;) {
            if (expected.Channels[i].ChannelNumber == 29) {
                expected.Channels[i].HighAlarm = AsStored(9.37);
                expected.Channels[i].LowAlarm = AsStored(1.2);
                expected.Channels[i].DecimalPlaces = 3;
                break;
            }
        }
        for (config::ChannelRecord& record : expected.Channels) {
            if (record.ChannelNumber != 30) continue;
            record.HighAlarm = 0;
            record.LowAlarm = 0;
            record.DecimalPlaces = 0;
        }
        EXPECT_EQ(got.Channels.front().HighAlarm, AsStored(42));  // the early 29 unchanged
        for (std::size_t i = 0; i < got.Channels.size(); ++i) {
            EXPECT_EQ(got.Channels[i], expected.Channels[i]) << "record " << i;
        }
        ASSERT_EQ(got.Pages.size(), expected.Pages.size());
        for (std::size_t i = 0; i < got.Pages.size(); ++i) {
            EXPECT_EQ(got.Pages[i].Page, expected.Pages[i].Page);
            EXPECT_EQ(got.Pages[i].Record, expected.Pages[i].Record);
        }

        // As the configuration tools import it: the same, but for the changed fields.
        config::ConfigTables before = Imported(original, variant);
        const config::ConfigTables after = Imported(written, variant);
        const int index = config::FindChannelIndex(before, 29);
        config::ChannelRecord& oil = before.ChannelTable[static_cast<std::size_t>(index)];
        oil.HighAlarm = AsStored(9.37);
        oil.LowAlarm = AsStored(1.2);
        oil.DecimalPlaces = 3;
        config::ChannelRecord& water =
            before.ChannelTable[static_cast<std::size_t>(config::FindChannelIndex(before, 30))];
        water.HighAlarm = 0;
        water.LowAlarm = 0;
        water.DecimalPlaces = 0;
        EXPECT_EQ(after, before);

        // Saved over itself: the same bytes as saved elsewhere.
        ASSERT_TRUE(engineering::SaveWithAlarmEdits(in, in, edits).ok);
        EXPECT_EQ(ReadAll(in), written);
    }
}

TEST_F(AlarmWriteBack, ADamagedOrMissingOriginalWritesNothing) {
    const std::filesystem::path out = m_dir / "tuned.dat";
    WriteAll(out, "kept");
    const engineering::AlarmEdit edits[] = {{29, 9, 1, 1}};
    WriteAll(m_dir / "damaged.dat", std::string("\x01\x34\x00", 3));
    const struct {
        const char* name;
        const char* error;
    } cases[] = {{"damaged.dat", "maybe corrupt"}, {"missing.dat", "missing.dat"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const engineering::SaveResult saved =
            engineering::SaveWithAlarmEdits(m_dir / c.name, out, edits);
        EXPECT_FALSE(saved.ok);
        EXPECT_NE(saved.error.find(c.error), std::string::npos) << saved.error;
        EXPECT_EQ(ReadAll(out), "kept");
    }
}

// A channel CSV becomes a configuration file of its channels, the edit applied, over the quadrant
// unit's shipped pages.
TEST_F(AlarmWriteBack, AChannelCsvIsSavedAsAConfigurationFile) {
    const std::filesystem::path csv = m_dir / "channels.csv";
    WriteAll(csv, config::BuiltInDefaultFile(config::kChannelFileName));
    const engineering::AlarmEdit edits[] = {{29, 7.5, 2, 2}};
    ASSERT_TRUE(engineering::SaveWithAlarmEdits(csv, m_dir / "car.dat", edits).ok);
    config::ConfigTables expected;
    expected.ChannelTable =
        config::ParseChannelFile(config::BuiltInDefaultFile(config::kChannelFileName));
    expected.DisplayTable = config::ParseDisplayFile(
        config::BuiltInDefaultFile(config::DefaultDisplayFileName(config::ToolVariant::Quadrant)));
    config::CheckAllChannels(expected);
    const config::ConfigFileContents got = Read(ReadAll(m_dir / "car.dat"));
    ASSERT_EQ(got.Channels.size(), expected.ChannelTable.size());
    ASSERT_EQ(got.Pages.size(), expected.DisplayTable.size());
    const int oil = config::FindChannelIndex(expected, 29);
    const config::ChannelRecord& record = got.Channels[static_cast<std::size_t>(oil)];
    EXPECT_EQ(record.HighAlarm, 7.5);
    EXPECT_EQ(record.LowAlarm, 2);
    EXPECT_EQ(record.DecimalPlaces, 2);
    for (std::size_t i = 0; i < got.Pages.size(); ++i) {
        EXPECT_EQ(got.Pages[i].Record, expected.DisplayTable[i]);
    }
}

}  // namespace
