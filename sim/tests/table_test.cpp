// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit is wired as the shipped channel table says: a recorded session read through
// DefaultVariables.csv shows a believable car, every channel inside the range a race engineer
// expects of it and none of the table's alarms set off, and the lateral acceleration positive
// when cornering to the right.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "engineering/channels.h"
#include "session/session.h"
#include "sim/car.h"
#include "sim/recording.h"

#include <unistd.h>

namespace {

// Records one simulated drive, loads it back as a session and evaluates the built-in channel table
// over it, so the tests see the same chain a real capture goes through. recorded() does this on
// its first call and hands the one shared result to whichever test asks next, so the tests can run
// in any order. The first test holds every evaluated series against the ranges in expected() and
// the table's own alarms. The other two compare channels with one another, or with a second car
// driven from the same seed.
constexpr std::uint64_t kSeed = 11;
constexpr int kSeconds = 240;  // the out lap and two flying laps

// The set's channels and series run in parallel: series[i] holds the evaluated samples of
// channels[i].
struct Recorded {
    session::Session session;
    engineering::EvaluatedSet set;
};

const Recorded& recorded() {
    // A function-local static is initialised once, so the costly recording is made a single time
    // per process. The object is not deleted: references and Series pointers taken from it stay
    // valid until the process ends.
    static const Recorded* once = [] {
        auto* r = new Recorded;
        // The process id in the name keeps test processes that run side by side from writing over
        // one another's capture.
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("sim_table_" + std::to_string(::getpid()) + ".k2cap");
        const std::string error = sim::WriteRecording(path.string(), {kSeed, kSeconds, 0});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
        // return a pointer. After a failure the steps below still run and may report follow-on
        // failures.
        EXPECT_EQ(error, "");
        const session::LoadResult loaded = session::LoadSessionFile(path.string(), {}, r->session);
        EXPECT_TRUE(loaded.ok) << loaded.error;
        std::filesystem::remove(path);
        // No folder holds a DefaultVariables.csv: the built-in copy of the shipped one.
        const engineering::LoadResult table = engineering::LoadDefaultChannels({});
        EXPECT_TRUE(table.ok) << table.error;
        r->set = engineering::EvaluateAll(r->session, table.set);
        return r;
    }();
    return *once;
}

struct Expected {
    double low;
    double high;
};

// What each channel of the shipped table reads on a GT car at race pace (all of them).
const std::map<std::string, Expected>& expected() {
    static const std::map<std::string, Expected> table{
        {"Lat G [G]", {-2.6, 2.6}},        {"Long G [G]", {-2.6, 1.2}},
        {"Speed [KPH]", {40.0, 300.0}},    {"GPS Acc [M]", {0.3, 2.0}},
        {"Lap Time [S]", {0.0, 120.0}},    {"Engine [RPM]", {3500.0, 8500.0}},
        {"Wheel FL [KPH]", {40.0, 300.0}}, {"Wheel FR [KPH]", {40.0, 300.0}},
        {"Wheel RL [KPH]", {40.0, 310.0}}, {"Wheel RR [KPH]", {40.0, 310.0}},
        {"Oil Pres [Bar]", {2.0, 7.0}},    {"Oil Temp [C]", {85.0, 125.0}},
        {"Wtr Temp [C]", {75.0, 100.0}},   {"Fuel Pr [Bar]", {3.5, 4.5}},
        {"Throttle [Pct]", {-2.0, 102.0}}, {"Brake F [Bar]", {-2.0, 100.0}},
        {"Brake R [Bar]", {-2.0, 70.0}},   {"Steering [Deg]", {-200.0, 200.0}},
        {"Battery [V]", {13.0, 14.6}},     {"Lambda []", {0.8, 1.1}},
        {"Gear []", {0.9, 6.1}},           {"EGT [C]", {500.0, 950.0}},
        {"Air Temp [C]", {20.0, 50.0}},    {"Boost [kPa]", {25.0, 220.0}},
        {"Damp FL [mm]", {15.0, 60.0}},    {"Damp FR [mm]", {15.0, 60.0}},
    };
    return table;
}

// Finds the series by its channel's position, and gives nullptr for a label the table lacks, so
// callers assert on the result before using it.
const engineering::Series* seriesOf(const std::string& label) {
    const Recorded& r = recorded();
    for (std::size_t i = 0; i < r.set.channels.size(); ++i) {
        if (r.set.channels[i].label() == label) return &r.set.series[i];
    }
    return nullptr;
}

// Averages the samples that hold a number. With none it returns NaN, which makes a later
// EXPECT_NEAR fail instead of passing by accident.
double mean(const engineering::Series& series) {
    double sum = 0.0;
    std::size_t n = 0;
    for (const double v : series.values) {
        if (std::isnan(v)) continue;
        sum += v;
        ++n;
    }
    return n == 0 ? std::nan("") : sum / static_cast<double>(n);
}

TEST(SimulatedCarThroughTheShippedTable, EveryChannelReadsAsOnAGtCarAndNoAlarmGoesOff) {
    const Recorded& r = recorded();
    ASSERT_GE(r.session.laps().size(), 1U);
    for (std::size_t i = 0; i < r.set.channels.size(); ++i) {
        const engineering::Channel& channel = r.set.channels[i];
        const engineering::Series& series = r.set.series[i];
        const auto found = expected().find(channel.label());
        // Has to stop the test here, since found is dereferenced further down. A channel added to
        // the table therefore needs a range in expected() too.
        ASSERT_NE(found, expected().end()) << channel.label() << " has no expectation";
        ASSERT_GT(series.values.size(), 100U) << channel.label();
        double low = INFINITY;
        double high = -INFINITY;
        for (const double v : series.values) {
            if (std::isnan(v)) continue;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        EXPECT_GE(low, found->second.low) << channel.label();
        EXPECT_LE(high, found->second.high) << channel.label();
        const auto crossings =
            engineering::AlarmCrossings(series, channel.highAlarm, channel.lowAlarm, &r.session);
        // The message is built only when the expectation fails, so front() is not reached on an
        // empty list.
        EXPECT_TRUE(crossings.empty())
            << channel.label() << " sets off its alarm at " << crossings.front().time
            << " s: " << crossings.front().value;
    }
    // The loop proved that each channel has a range; the equal count catches the reverse, a range
    // whose channel has gone from the table.
    EXPECT_EQ(r.set.channels.size(), expected().size());
}

TEST(SimulatedCarThroughTheShippedTable, GearsAreWholeAndWheelsAgreeWithTheGps) {
    const engineering::Series* gear = seriesOf("Gear []");
    ASSERT_NE(gear, nullptr);
    // Both start outside what the gears can read, so the first sample replaces them.
    double lowest = 9.0;
    double highest = 0.0;
    for (const double v : gear->values) {
        EXPECT_NEAR(v, std::round(v), 0.1) << "between gears";
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_LE(std::round(lowest), 2.0);
    EXPECT_EQ(std::round(highest), 6.0);

    const engineering::Series* speed = seriesOf("Speed [KPH]");
    ASSERT_NE(speed, nullptr);
    for (const char* wheel :
         {"Wheel FL [KPH]", "Wheel FR [KPH]", "Wheel RL [KPH]", "Wheel RR [KPH]"}) {
        const engineering::Series* series = seriesOf(wheel);
        ASSERT_NE(series, nullptr) << wheel;
        // Compares averages over the whole session: with a mean GPS speed of 150 km/h, a wheel may
        // average 145.5 to 154.5.
        EXPECT_NEAR(mean(*series) / mean(*speed), 1.0, 0.03) << wheel;
    }
}

TEST(SimulatedCarThroughTheShippedTable, LateralIsPositiveCorneringToTheRight) {
    // The car's path turns clockwise (negative curvature) in a right-hand bend.
    const engineering::Series* lateral = seriesOf("Lat G [G]");
    const engineering::Series* steering = seriesOf("Steering [Deg]");
    ASSERT_NE(lateral, nullptr);
    ASSERT_NE(steering, nullptr);
    // Has to use the recording's seed: the curvature asked for at a sample's time then belongs to
    // the same drive.
    sim::Car car(kSeed);
    int agree = 0;
    int cornering = 0;
    for (std::size_t i = 0; i < lateral->time.size(); ++i) {
        if (std::fabs(lateral->values[i]) < 1.0) continue;
        ++cornering;
        const double curvature = car.at(lateral->time[i]).point.curvature;
        // True when both signs tell of the same bend: +1.5 G with curvature -0.02 (right) agrees,
        // and so does -1.5 G with +0.02 (left).
        if ((lateral->values[i] > 0.0) == (curvature < 0.0)) ++agree;
    }
    ASSERT_GT(cornering, 500);
    // Whole-number arithmetic: of 501 cornering samples, 501 * 95 / 100 gives 475, so at least 476
    // must agree.
    EXPECT_GT(agree, cornering * 95 / 100);
    // The steering wheel turned the same way.
    int steered = 0;
    int turning = 0;
    for (std::size_t i = 0; i < steering->time.size(); ++i) {
        const double curvature = car.at(steering->time[i]).point.curvature;
        if (std::fabs(curvature) < 0.01) continue;  // bends of under 100 m radius
        ++turning;
        if ((steering->values[i] > 0.0) == (curvature < 0.0)) ++steered;
    }
    // Without a minimum count, a drive with hardly any bends could pass the share below on a
    // handful of samples.
    ASSERT_GT(turning, 200);
    EXPECT_GT(steered, turning * 95 / 100);
}

}  // namespace
