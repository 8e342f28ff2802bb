// SPDX-License-Identifier: GPL-3.0-or-later
// Distance along a lap, the lap overlay and the lap table, on samples whose integrals are known
// by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "engineering/laps.h"

namespace {

using engineering::DistanceSource;

// Samples held for a SeriesView: `time` ascending, `value` as the session keeps them.
struct Samples {
    std::vector<double> time;
    std::vector<float> value;

    [[nodiscard]] session::SeriesView view() const { return {time, value, {}}; }
};

Samples sampled(double from, double to, double rate, const std::function<double(double)>& f,
                double gapFrom = 1e300, double gapTo = 1e300) {
    Samples s;
    const auto n = static_cast<int>(std::lround((to - from) * rate));
    for (int k = 0; k <= n; ++k) {
        const double t = from + k / rate;
        if (t > gapFrom && t < gapTo) continue;
        s.time.push_back(t);
        s.value.push_back(static_cast<float>(f(t)));
    }
    return s;
}

constexpr double kPi = std::numbers::pi;
constexpr double kRadius = 100.0;       // metres
constexpr double kCirclePeriod = 20.0;  // seconds a round

TEST(DistanceAlong, TableOfLaps) {
    const auto still = [](double) { return 0.0; };
    const auto twenty = [](double) { return 20.0; };
    const auto ramp = [](double t) { return 10.0 + t; };  // m/s, linear: trapezoids are exact
    const double circleSpeed = 2.0 * kPi * kRadius / kCirclePeriod;
    const auto circleX = [](double t) { return kRadius * std::cos(2.0 * kPi * t / kCirclePeriod); };
    const auto circleY = [](double t) { return kRadius * std::sin(2.0 * kPi * t / kCirclePeriod); };
    const auto lineX = [](double t) { return 20.0 * t; };
    const Samples none;

    struct Case {
        const char* name;
        Samples speed, x, y;
        double start, end;
        DistanceSource source;
        double total;      // metres
        double lastTime;   // the trace's end
        double tolerance;  // metres
    };
    const Case cases[] = {
        {"straight line from speed", sampled(0, 10, 10, twenty), none, none, 0, 10,
         DistanceSource::Speed, 200.0, 10.0, 1e-4},
        {"straight line from fixes", none, sampled(0, 10, 10, lineX), sampled(0, 10, 10, still), 0,
         10, DistanceSource::Position, 200.0, 10.0, 1e-3},
        {"circle from speed", sampled(0, 20, 10, [&](double) { return circleSpeed; }), none, none,
         0, 20, DistanceSource::Speed, 2.0 * kPi * kRadius, 20.0, 1e-3},
        // 200 chords of a 100 m circle: 2 pi R sin(pi / 200) / (pi / 200).
        {"circle from fixes", none, sampled(0, 20, 10, circleX), sampled(0, 20, 10, circleY), 0, 20,
         DistanceSource::Position, 2.0 * kPi * kRadius * std::sin(kPi / 200.0) / (kPi / 200.0),
         20.0, 1e-3},
        // No sample from 4 to 6 s: the speed is interpolated across (10 t + t^2 / 2 over 0..10).
        {"GPS dropout", sampled(0, 10, 10, ramp, 4.0, 6.0), none, none, 0, 10,
         DistanceSource::Speed, 150.0, 10.0, 1e-3},
        // The file ends at 8 s within a lap meant to run to 30 s: 10 t + t^2 / 2 over 2..8.
        {"lap cut by the end of the file", sampled(0, 8, 10, ramp), none, none, 2, 30,
         DistanceSource::Speed, 90.0, 8.0, 1e-3},
        // Starting and ending between samples: interpolated speed at both ends.
        {"between samples", sampled(0, 10, 10, ramp), none, none, 1.23, 4.56, DistanceSource::Speed,
         10.0 * 3.33 + (4.56 * 4.56 - 1.23 * 1.23) / 2.0, 4.56, 1e-3},
        {"no speed, no fix", none, none, none, 0, 10, DistanceSource::None, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engineering::DistanceTrace trace =
            engineering::DistanceAlong({c.speed.view(), c.x.view(), c.y.view()}, c.start, c.end);
        EXPECT_EQ(trace.source, c.source);
        EXPECT_NEAR(trace.total(), c.total, c.tolerance);
        if (c.source == DistanceSource::None) {
            EXPECT_TRUE(trace.time.empty());
            continue;
        }
        EXPECT_DOUBLE_EQ(trace.time.front(), c.start);
        EXPECT_DOUBLE_EQ(trace.distance.front(), 0.0);
        EXPECT_NEAR(trace.time.back(), c.lastTime, 1e-9);
        EXPECT_TRUE(std::is_sorted(trace.time.begin(), trace.time.end()));
        EXPECT_TRUE(std::is_sorted(trace.distance.begin(), trace.distance.end()));
        // Halfway in distance is reached at the time the closed form gives back.
        const double half = trace.timeAt(trace.total() / 2.0);
        EXPECT_NEAR(trace.distanceAt(half), trace.total() / 2.0, 1e-6);
    }

    // The dropout's hand values inside the gap: distance at 5 s is 10 * 5 + 25 / 2.
    const engineering::DistanceTrace dropout =
        engineering::DistanceAlong({cases[4].speed.view(), {}, {}}, 0, 10);
    EXPECT_NEAR(dropout.distanceAt(5.0), 62.5, 1e-3);
    EXPECT_NEAR(dropout.timeAt(62.5), 5.0, 1e-4);
    EXPECT_TRUE(std::isnan(dropout.timeAt(150.1)));
}

TEST(LapOverlay, DeltaTimeOnACommonDistanceGrid) {
    // Lap A: 20 m/s for 10 s (200 m) from 100 s; lap B: 25 m/s from 300 s, the file ending
    // after 7.3 s (182.5 m).
    const auto twenty = [](double) { return 20.0; };
    const auto twentyFive = [](double) { return 25.0; };
    const Samples a = sampled(100, 110, 10, twenty);
    const Samples b = sampled(300, 307.3, 10, twentyFive);
    const auto traceA = engineering::DistanceAlong({a.view(), {}, {}}, 100, 110);
    const auto traceB = engineering::DistanceAlong({b.view(), {}, {}}, 300, 400);

    const engineering::LapOverlay overlay = engineering::OverlayLaps(traceA, traceB, 10.0);
    ASSERT_EQ(overlay.distance.size(), 21U);  // 0 to 200 m
    for (std::size_t i = 0; i < overlay.distance.size(); ++i) {
        const double d = 10.0 * static_cast<double>(i);
        SCOPED_TRACE(d);
        EXPECT_DOUBLE_EQ(overlay.distance[i], d);
        EXPECT_NEAR(overlay.timeA[i], d / 20.0, 1e-9);
        EXPECT_NEAR(overlay.sessionTimeA[i], 100.0 + d / 20.0, 1e-9);
        if (d <= 180.0) {
            EXPECT_NEAR(overlay.timeB[i], d / 25.0, 1e-9);
            EXPECT_NEAR(overlay.delta[i], d / 25.0 - d / 20.0, 1e-9);  // B gains 1 s per 100 m
        } else {
            EXPECT_TRUE(std::isnan(overlay.timeB[i]));
            EXPECT_TRUE(std::isnan(overlay.delta[i]));
        }
    }

    // A channel of lap B read at the overlay's times: the latest sample at or before each.
    const Samples channel{{300.0, 301.9, 305.0}, {1.0F, 2.0F, 3.0F}};
    const std::vector<double> values = engineering::SampleAt(channel.view(), overlay.sessionTimeB);
    EXPECT_EQ(values[0], 1.0);   // 300 s
    EXPECT_EQ(values[5], 2.0);   // 50 m: 302 s
    EXPECT_EQ(values[13], 3.0);  // 130 m: 305.2 s
    EXPECT_TRUE(std::isnan(values[20]));

    // A zero or absurd step still gives a bounded grid.
    EXPECT_EQ(engineering::OverlayLaps(traceA, traceB, 0.0).distance.size(), 201U);
    EXPECT_LE(engineering::OverlayLaps(traceA, traceB, 1e-12).distance.size(), 1'000'000U);
    EXPECT_TRUE(engineering::OverlayLaps({}, {}, 1.0).distance.empty());
}

TEST(LapTable, DifferenceToTheBestAndItsCsv) {
    const double none = std::nan("");
    const std::vector<session::Lap> laps = {
        {1, 10.0, 62.5},
        {2, 72.5, 61.25},
        {3, 133.75, 61.25},  // as fast as lap 2: the first stays the best
        {4, 195.0, 61.2504},
    };
    engineering::LapTableData table;
    table.rows = engineering::LapRows(laps);
    ASSERT_EQ(table.rows.size(), 4U);
    const std::vector<double> speeds = {41.25, none, 40.0, 40.0};
    for (std::size_t k = 0; k < 4; ++k) table.rows[k].maxSpeed = speeds[k];
    table.rows[0].distance = 1000.04;
    EXPECT_TRUE(table.rows[1].best);
    EXPECT_FALSE(table.rows[0].best || table.rows[2].best || table.rows[3].best);
    EXPECT_DOUBLE_EQ(table.rows[0].toBest, 1.25);
    EXPECT_DOUBLE_EQ(table.rows[2].toBest, 0.0);

    // The viewer's columns and ketra2-decode's, from the one table.
    session::StringTextSink viewer;
    const session::ExportResult result =
        engineering::WriteLapTableCsv(table, engineering::kViewerLapColumns, viewer);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.rows, 4U);
    EXPECT_EQ(viewer.text(),
              "Lap,Lap Time [s],Difference [s],Maximum Speed [m/s],Best\n"
              "1,62.500,+1.250,41.250,0\n"
              "2,61.250,0.000,,1\n"
              "3,61.250,0.000,40.000,0\n"
              "4,61.250,0.000,40.000,0\n");  // +0.0004 s shows as no difference
    session::StringTextSink decode;
    ASSERT_TRUE(engineering::WriteLapTableCsv(table, engineering::kDecodeLapColumns, decode).ok);
    EXPECT_EQ(decode.text(),
              "Lap,Start [s],Lap Time [s],Maximum Speed [m/s],Distance [m]\n"
              "1,10.000,62.500,41.250,1000.0\n"
              "2,72.500,61.250,,\n"
              "3,133.750,61.250,40.000,\n"
              "4,195.000,61.250,40.000,\n");

    EXPECT_TRUE(engineering::LapRows({}).empty());
    session::StringTextSink empty;
    ASSERT_TRUE(engineering::WriteLapTableCsv({}, engineering::kViewerLapColumns, empty).ok);
    EXPECT_EQ(empty.text(), "Lap,Lap Time [s],Difference [s],Maximum Speed [m/s],Best\n");

    struct FullSink final : session::TextSink {
        bool write(std::string_view) override { return false; }
        [[nodiscard]] std::string errorText() const override { return "No space left on device"; }
    } full;
    const session::ExportResult failed =
        engineering::WriteLapTableCsv(table, engineering::kViewerLapColumns, full);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "cannot write the table: No space left on device");
}

// Held values weighted by how long they are held: a value before the range counts from the
// range's start, a NaN sample holds nothing, the last sample holds to the range's end.
TEST(StatsOver, TimeWeightedOverTheHeldValues) {
    const double none = std::nan("");
    struct Case {
        const char* name;
        std::vector<double> time;
        std::vector<double> value;
        double start, end;
        double min, max, mean, seconds;
    };
    const std::vector<Case> cases = {
        // 1 held for 9 s, 10 for 1 s: the mean over time is 1.9, over samples it would be 5.5.
        {"slow then fast", {0.0, 9.0}, {1.0, 10.0}, 0.0, 10.0, 1.0, 10.0, 1.9, 10.0},
        {"held in from before", {-5.0, 4.0}, {2.0, 4.0}, 0.0, 8.0, 2.0, 4.0, 3.0, 8.0},
        {"starts inside", {2.0, 4.0}, {2.0, 4.0}, 0.0, 6.0, 2.0, 4.0, 3.0, 4.0},
        {"a NaN sample holds nothing",
         {0.0, 1.0, 3.0},
         {6.0, none, 2.0},
         0.0,
         4.0,
         2.0,
         6.0,
         4.0,
         2.0},
        {"the end is not included", {0.0, 2.0}, {1.0, 99.0}, 0.0, 2.0, 1.0, 1.0, 1.0, 2.0},
        {"nothing held", {5.0}, {1.0}, 0.0, 5.0, none, none, none, 0.0},
        {"an empty range", {0.0}, {1.0}, 3.0, 3.0, none, none, none, 0.0},
    };
    for (const Case& c : cases) {
        const session::SeriesView series{c.time, {}, c.value};
        const engineering::RangeStats stats = engineering::StatsOver(series, c.start, c.end);
        const auto same = [](double a, double b) {
            return (std::isnan(a) && std::isnan(b)) || std::abs(a - b) < 1e-12;
        };
        EXPECT_PRED2(same, stats.min, c.min) << c.name;
        EXPECT_PRED2(same, stats.max, c.max) << c.name;
        EXPECT_PRED2(same, stats.mean, c.mean) << c.name;
        EXPECT_DOUBLE_EQ(stats.seconds, c.seconds) << c.name;
    }
    // Standard deviation over time: 1 for 9 s and 10 for 1 s around 1.9.
    const std::vector<double> t = {0.0, 9.0};
    const std::vector<double> v = {1.0, 10.0};
    const engineering::RangeStats stats = engineering::StatsOver({t, {}, v}, 0.0, 10.0);
    EXPECT_NEAR(stats.stddev, std::sqrt(0.9 * 0.81 + 0.1 * 65.61), 1e-12);
}

// Two cursors in either order: the values held at each, their difference, and the statistics
// over the range between them; a cursor before the first sample or no cursor at all.
TEST(AtCursors, ValuesDifferenceAndTheRangeBetween) {
    const double none = std::nan("");
    const std::vector<double> t = {1.0, 2.0, 4.0};
    const std::vector<double> v = {10.0, 20.0, 40.0};
    const session::SeriesView series{t, {}, v};
    // From 1.5 s to 3 s: 10 for 0.5 s, 20 for 1 s; mean 50 / 3, deviation sqrt(200) / 3.
    const double mean = 50.0 / 3.0;
    const double sd = std::sqrt(200.0) / 3.0;
    struct Case {
        const char* name;
        double a, b;
        double atA, atB, difference, min, max, mean, sd;
    };
    const Case cases[] = {
        {"in order", 1.5, 3.0, 10.0, 20.0, 10.0, 10.0, 20.0, mean, sd},
        {"reversed", 3.0, 1.5, 20.0, 10.0, -10.0, 10.0, 20.0, mean, sd},
        {"on samples", 2.0, 4.0, 20.0, 40.0, 20.0, 20.0, 20.0, 20.0, 0.0},
        {"a before the first sample", 0.5, 2.0, none, 20.0, none, 10.0, 10.0, 10.0, 0.0},
        {"the same time", 2.0, 2.0, 20.0, 20.0, 0.0, none, none, none, none},
        {"no second cursor", 2.0, none, 20.0, none, none, none, none, none, none},
    };
    const auto same = [](double x, double y) {
        return (std::isnan(x) && std::isnan(y)) || std::abs(x - y) < 1e-12;
    };
    for (const Case& c : cases) {
        const engineering::CursorPair pair = engineering::AtCursors(series, c.a, c.b);
        EXPECT_PRED2(same, pair.a, c.atA) << c.name;
        EXPECT_PRED2(same, pair.b, c.atB) << c.name;
        EXPECT_PRED2(same, pair.difference, c.difference) << c.name;
        EXPECT_PRED2(same, pair.range.min, c.min) << c.name;
        EXPECT_PRED2(same, pair.range.max, c.max) << c.name;
        EXPECT_PRED2(same, pair.range.mean, c.mean) << c.name;
        EXPECT_PRED2(same, pair.range.stddev, c.sd) << c.name;
    }
}

// A trace of distance against time: 10 m/s from `start`, sampled every `step` seconds.
engineering::DistanceTrace steady(double start, double seconds, double step) {
    engineering::DistanceTrace trace;
    trace.source = DistanceSource::Speed;
    for (double t = 0.0; t <= seconds + 1e-9; t += step) {
        trace.time.push_back(start + t);
        trace.distance.push_back(10.0 * t);
    }
    return trace;
}

TEST(SectorTimes, CrossingsInterpolatedAndAddingUpToTheLapTime) {
    const double none = std::nan("");
    struct Case {
        const char* name;
        engineering::DistanceTrace trace;
        double start, end;
        std::vector<double> boundaries;
        std::vector<double> sectors;
    };
    const std::vector<Case> cases = {
        {"a crossing between samples",
         steady(100.0, 10.0, 1.0),
         100.0,
         110.0,
         {25.0, 60.0},
         {2.5, 3.5, 4.0}},
        {"a crossing exactly on a sample",
         steady(100.0, 10.0, 1.0),
         100.0,
         110.0,
         {30.0},
         {3.0, 7.0}},
        {"a lap shorter than a boundary",
         steady(0.0, 10.0, 0.5),
         0.0,
         10.0,
         {40.0, 150.0},
         {4.0, none, none}},
        {"no boundary: the whole lap", steady(0.0, 10.0, 0.5), 0.0, 10.0, {}, {10.0}},
        {"no distance", {}, 0.0, 10.0, {40.0}, {none, none}},
    };
    for (const Case& c : cases) {
        const std::vector<double> sectors =
            engineering::SectorTimes(c.trace, c.start, c.end, c.boundaries);
        ASSERT_EQ(sectors.size(), c.sectors.size()) << c.name;
        double sum = 0.0;
        for (std::size_t k = 0; k < sectors.size(); ++k) {
            if (std::isnan(c.sectors[k])) {
                EXPECT_TRUE(std::isnan(sectors[k])) << c.name << " S" << k + 1;
            } else {
                EXPECT_NEAR(sectors[k], c.sectors[k], 1e-9) << c.name << " S" << k + 1;
            }
            sum += sectors[k];
        }
        if (!std::isnan(sum)) {
            EXPECT_NEAR(sum, c.end - c.start, 1e-9) << c.name;
        }
    }
}

TEST(SectorBoundaries, CheckedAndEqual) {
    struct Case {
        std::vector<double> metres;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{800.0, 1600.5}, ""},
        {{0.0}, "a sector boundary must be a distance above 0 m, not 0"},
        {{-5.0}, "a sector boundary must be a distance above 0 m, not -5"},
        {{1200.0, 800.0}, "the sector boundaries must ascend: 800 after 1200"},
        {{800.0, 800.0}, "the sector boundaries must ascend: 800 after 800"},
        {{std::nan("")}, "a sector boundary must be a distance above 0 m, not nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(engineering::CheckSectorBoundaries(c.metres), c.error);
    EXPECT_EQ(engineering::EqualSectors(3000.4, 3), (std::vector<double>{1000.0, 2000.0}));
    EXPECT_TRUE(engineering::EqualSectors(3000.0, 1).empty());
    EXPECT_TRUE(engineering::EqualSectors(std::nan(""), 3).empty());
}

TEST(BestSectors, TheBestOfEachSectorAndItsLap) {
    const double none = std::nan("");
    std::vector<engineering::LapRow> rows(3);
    rows[0].number = 1;
    rows[0].sectors = {30.0, 31.0, 32.0};
    rows[1].number = 2;
    rows[1].sectors = {29.5, 31.5, none};  // a sector without a time takes no part
    rows[2].number = 3;
    rows[2].sectors = {29.5, 30.25, 33.0};  // 29.5 again: lap 2 had it first
    const engineering::TheoreticalBest best = engineering::BestSectors(rows);
    ASSERT_TRUE(best.valid);
    EXPECT_DOUBLE_EQ(best.time, 29.5 + 30.25 + 32.0);
    EXPECT_EQ(best.laps, (std::vector<int>{2, 3, 1}));

    rows[0].sectors[2] = none;
    rows[2].sectors[2] = none;
    const engineering::TheoreticalBest partial = engineering::BestSectors(rows);
    EXPECT_FALSE(partial.valid);
    EXPECT_TRUE(std::isnan(partial.time));
    EXPECT_EQ(partial.laps[2], 0);
    EXPECT_FALSE(engineering::BestSectors({}).valid);
}

}  // namespace

namespace {

// Three laps at 10, 8 and 12.5 m/s over 100 m: against distance and against lap time, each
// lap's difference to the reference (the second) at the same distance.
TEST(LapSetOverlay, AnyNumberOfLapsAgainstDistanceOrTime) {
    const auto lap = [](double start, double speed) {
        engineering::DistanceTrace t;
        t.source = DistanceSource::Speed;
        for (int k = 0; k <= 100; ++k) {
            t.distance.push_back(k);
            t.time.push_back(start + k / speed);
        }
        return t;
    };
    const std::vector<engineering::DistanceTrace> laps = {lap(0.0, 10.0), lap(50.0, 8.0),
                                                          lap(900.0, 12.5)};
    const engineering::LapSetOverlay byDistance =
        engineering::OverlayLapSet(laps, 1, engineering::OverlayAxis::Distance, 10.0);
    ASSERT_EQ(byDistance.grid.size(), 11U);
    ASSERT_EQ(byDistance.delta.size(), 3U);
    for (std::size_t i = 0; i < 11; ++i) {
        const double d = byDistance.grid[i];
        EXPECT_NEAR(byDistance.sessionTime[2][i], 900.0 + d / 12.5, 1e-9);
        EXPECT_NEAR(byDistance.delta[0][i], d / 10.0 - d / 8.0, 1e-9);  // ahead: below 0
        EXPECT_NEAR(byDistance.delta[1][i], 0.0, 1e-12);
    }
    const engineering::LapSetOverlay byTime =
        engineering::OverlayLapSet(laps, 1, engineering::OverlayAxis::Time, 1.0);
    ASSERT_EQ(byTime.grid.size(), 13U);  // 0 to 12.5 s, the longest lap
    // At 4 s the reference is at 32 m, which the first lap passed at 3.2 s.
    EXPECT_NEAR(byTime.delta[0][4], 3.2 - 4.0, 1e-9);
    EXPECT_NEAR(byTime.sessionTime[0][4], 4.0, 1e-9);
    EXPECT_TRUE(std::isnan(byTime.sessionTime[2][9]));  // the fastest lap ended at 8 s
    EXPECT_TRUE(
        engineering::OverlayLapSet({}, 0, engineering::OverlayAxis::Time, 1.0).grid.empty());
}

}  // namespace
