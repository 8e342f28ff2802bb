// SPDX-License-Identifier: GPL-3.0-or-later
// The lap table of a session: distance, sectors adding up to the lap time, the theoretical best,
// statistics columns, and a session without GPS.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engineering/laps.h"
#include "session/session.h"
#include "session/tests/teststream.h"
#include "sim/generator.h"

namespace {

using live::Quantity;

session::Session build(const live::ByteVector& bytes) {
    session::SessionBuilder builder(bytes.size());
    builder.feed(bytes);
    return builder.finish();
}

// Pulses every 1000 bytes; lap 1 from 1.006 s to 2.506 s. With `withGps`, 12.34 m/s at 1.8 s and
// 2.7 s and fixes at 0.1 s and 2.1 s 130.7 m apart. Channel 3: 2 V at 0.9 s, 4 V at 1.906 s.
session::Session knownSession(bool withGps, std::uint64_t secondBeacon = 2506) {
    sessiontest::StreamWriter w;
    for (std::uint64_t second = 0; second < 3; ++second) {
        w.pulse(second * 1000, true);
        w.pulse(second * 1000 + 3, false);
        if (second == 0) {
            if (withGps) w.position(100, -1.0, 52.0);
            w.analogue(900, 3, 2.0);
        }
        if (second == 1) {
            w.beacon(1006, true);
            w.beacon(1300, false);
            if (withGps) w.speed(1800, 12.34);
            w.analogue(1906, 3, 4.0);
        }
        if (second == 2) {
            if (withGps) w.position(2100, -0.999, 52.001);
            w.beacon(secondBeacon, true);
            if (withGps) w.speed(2700, 12.34);
        }
    }
    w.pulse(3000, true);
    return build(w.bytes());
}

TEST(LapTableOfASession, DistanceSectorsAndStatisticsAsCsv) {
    const session::Session s = knownSession(true);
    engineering::LapTableOptions options;
    options.sectors = {10.0};
    options.stats.push_back(
        {"Channel 3 [V]", s.series(static_cast<Quantity>(static_cast<int>(Quantity::Channel1) + 2)),
         2});
    const engineering::LapTableData table = engineering::LapTable(s, options);
    ASSERT_EQ(table.rows.size(), 1U);
    EXPECT_TRUE(table.sectorsUnavailable.empty());
    // Distance is the speed held over the lap (12.34 m/s for 1.5 s), not the 130.7 m between the
    // fixes: one distance, the one the sectors are timed by.
    EXPECT_NEAR(table.rows[0].distance, 12.34 * 1.5, 1e-4);
    session::StringTextSink sink;
    ASSERT_TRUE(engineering::WriteLapTableCsv(table, engineering::kDecodeLapColumns, sink).ok);
    // S1 ends at 10 m, 10 / 12.34 s after the start. Channel 3 holds 2 V from the lap's start for
    // 0.9 s, then 4 V for 0.6 s: a mean over time of 2.8 V (over samples, 3).
    EXPECT_EQ(sink.text(),
              "Lap,Start [s],Lap Time [s],Maximum Speed [m/s],Distance [m],S1 [s],S2 [s],"
              "Channel 3 [V] min,Channel 3 [V] mean,Channel 3 [V] max\n"
              "1,1.006,1.500,12.340,18.5,0.810,0.690,2.00,2.80,4.00\n");
    session::StringTextSink best;
    ASSERT_TRUE(engineering::WriteBestSectorsCsv(table, best).ok);
    EXPECT_EQ(best.text(),
              "Sector,From [m],To [m],Best [s],Lap\n"
              "1,0.0,10.0,0.810,1\n"
              "2,10.0,,0.690,1\n"
              "Theoretical Best,,,1.500,\n");
}

TEST(LapTableOfASession, WithoutGpsSectorsAreUnavailableWithAClearMessage) {
    const session::Session s = knownSession(false);
    engineering::LapTableOptions options;
    options.sectors = {10.0};
    const engineering::LapTableData table = engineering::LapTable(s, options);
    ASSERT_EQ(table.rows.size(), 1U);
    EXPECT_EQ(table.sectorsUnavailable,
              "sectors need distance along the lap: the session has no GPS speed or position");
    EXPECT_TRUE(std::isnan(table.rows[0].distance));
    EXPECT_TRUE(std::isnan(table.rows[0].maxSpeed));
    EXPECT_FALSE(table.best.valid);
    session::StringTextSink sink;
    ASSERT_TRUE(engineering::WriteLapTableCsv(table, engineering::kDecodeLapColumns, sink).ok);
    EXPECT_EQ(sink.text(),
              "Lap,Start [s],Lap Time [s],Maximum Speed [m/s],Distance [m],S1 [s],S2 [s]\n"
              "1,1.006,1.500,,,,\n");
}

// Laps of two sessions in one table: the best lap, the differences and the theoretical best
// over both, the second session's laps timed over the first one's sectors, and a session
// without GPS named in the message.
TEST(LapTableOfSessions, OneTableWithASessionColumn) {
    const session::Session a = knownSession(true);
    const session::Session b = knownSession(false, 2306);  // lap 1: 1.3 s
    const session::Session* sessions[] = {&a, &b};
    const std::string names[] = {"a.k2cap", "b, 2.k2cap"};
    engineering::LapTableOptions options;
    options.sectors = {10.0};
    const engineering::LapTableData table = engineering::CombinedLapTable(sessions, names, options);
    ASSERT_EQ(table.rows.size(), 2U);
    EXPECT_EQ(table.rows[1].session, 1);
    EXPECT_TRUE(table.rows[1].best);
    EXPECT_FALSE(table.rows[0].best);
    ASSERT_TRUE(table.best.valid);
    EXPECT_EQ(table.best.sessions, (std::vector<int>{0, 0}));
    EXPECT_EQ(table.sectorsUnavailable,
              "sectors need distance along the lap: no GPS speed or position in b, 2.k2cap");
    session::StringTextSink sink;
    ASSERT_TRUE(engineering::WriteLapTableCsv(table, engineering::kViewerLapColumns, sink).ok);
    EXPECT_EQ(sink.text(),
              "Session,Lap,Lap Time [s],Difference [s],Maximum Speed [m/s],Best,S1 [s],S2 [s]\n"
              "a.k2cap,1,1.500,+0.200,12.340,0,0.810,0.690\n"
              "\"b, 2.k2cap\",1,1.300,0.000,,1,,\n");
}

// The statistics' standard deviation is written only when asked for, after the maximum.
TEST(LapTableOfASession, StandardDeviationColumnWhenAskedFor) {
    const session::Session s = knownSession(true);
    engineering::LapTableOptions options;
    options.stats.push_back(
        {"Channel 3 [V]", s.series(static_cast<Quantity>(static_cast<int>(Quantity::Channel1) + 2)),
         2});
    const engineering::LapTableData table = engineering::LapTable(s, options);
    session::StringTextSink sink;
    ASSERT_TRUE(engineering::WriteLapTableCsv(
                    table, engineering::kLapTimeColumn | engineering::kStdDevColumn, sink)
                    .ok);
    // 2 V for 0.9 s and 4 V for 0.6 s: mean 2.8 V, variance (0.9 * 0.64 + 0.6 * 1.44) / 1.5.
    EXPECT_EQ(sink.text(),
              "Lap,Lap Time [s],Channel 3 [V] min,Channel 3 [V] mean,Channel 3 [V] max,"
              "Channel 3 [V] sd\n"
              "1,1.500,2.00,2.80,4.00,0.98\n");
}

// The simulated car on its circuit: each lap's distance is the circuit's length, and its sector
// times add up to its lap time within a millisecond.
TEST(LapTableOfASession, SimulatedLapsAreTheCircuitAndTheirSectorsAddUp) {
    live::ByteVector bytes;
    sim::Generator generator(7, 115200);
    while (generator.nextDue() < 400 * 1000000LL) generator.next(bytes);
    const double length = generator.car().circuit().length();
    const session::Session s = build(bytes);
    ASSERT_GE(s.laps().size(), 3U);
    engineering::LapTableOptions options;
    options.sectors = engineering::EqualSectors(length, 3);
    options.stats.push_back({"Speed [m/s]", s.series(Quantity::Speed), 3});
    const engineering::LapTableData table = engineering::LapTable(s, options);
    ASSERT_EQ(table.rows.size(), s.laps().size());
    for (const engineering::LapRow& row : table.rows) {
        EXPECT_NEAR(row.distance, length, 0.01 * length) << "lap " << row.number;
        EXPECT_GT(row.maxSpeed, 30.0);
        EXPECT_LT(row.maxSpeed, 100.0);
        EXPECT_DOUBLE_EQ(row.maxSpeed, row.stats[0].max);
        ASSERT_EQ(row.sectors.size(), 3U);
        double sum = 0.0;
        for (const double t : row.sectors) {
            EXPECT_GT(t, 0.0);
            sum += t;
        }
        EXPECT_NEAR(sum, row.lapTime, 0.001) << "lap " << row.number;
        EXPECT_LT(row.stats[0].min, row.stats[0].mean);
        EXPECT_LT(row.stats[0].mean, row.stats[0].max);
    }
    ASSERT_TRUE(table.best.valid);
    double fastest = table.rows[0].lapTime;
    for (const auto& row : table.rows) fastest = std::min(fastest, row.lapTime);
    EXPECT_LE(table.best.time, fastest + 1e-9);
}

}  // namespace
