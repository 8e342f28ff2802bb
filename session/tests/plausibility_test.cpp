// SPDX-License-Identifier: GPL-3.0-or-later
// The plausibility rules, case by case for each rule and each quantity, and end to end: a
// simulated capture damaged as a noisy line damages it decodes to the clean run's wide table
// and laps, the rejected samples kept and counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "session/export.h"
#include "session/plausibility.h"
#include "session/session.h"
#include "sim/generator.h"
#include "sim/noiseinjector.h"

namespace {

using live::Quantity;
using session::Rejection;

std::vector<Rejection> outOfRange(const session::QuantityLimits& limits,
                                  const std::vector<float>& values) {
    std::vector<Rejection> marks(values.size());
    session::MarkOutOfRange(limits, values, marks);
    return marks;
}

std::vector<Rejection> isolated(const session::QuantityLimits& limits,
                                const std::vector<float>& values) {
    std::vector<Rejection> marks(values.size());
    session::MarkIsolated(limits, values, marks);
    return marks;
}

constexpr Rejection kOk = Rejection::None;
constexpr Rejection kRange = Rejection::OutOfRange;
constexpr Rejection kLone = Rejection::Isolated;
constexpr auto kChannel9 = static_cast<Quantity>(static_cast<int>(Quantity::Channel1) + 8);

// Every judged quantity: its limits and a spike just beyond its step are rejected, values at
// its limits and changes within its step are not.
TEST(Plausibility, EveryQuantityHasLimitsAndAStep) {
    int judged = 0;
    for (const session::QuantityLimits& limits : session::PlausibilityLimits()) {
        const std::string name(live::QuantityOf(limits.quantity).caption);
        if (!limits.checked) continue;
        ++judged;
        ASSERT_LT(limits.min, limits.max) << name;
        const auto below = static_cast<float>(limits.min - 0.01 * (limits.max - limits.min) - 1);
        const auto above = static_cast<float>(limits.max + 0.01 * (limits.max - limits.min) + 1);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(outOfRange(limits, {static_cast<float>(limits.min),
                                      static_cast<float>(limits.max), below, above, nan}),
                  (std::vector<Rejection>{kOk, kOk, kRange, kRange, kRange}))
            << name;
        if (limits.quantity == Quantity::Longitude || limits.quantity == Quantity::Latitude) {
            continue;  // judged by the GPS rule
        }
        ASSERT_GT(limits.step, 0.0) << name;
        const double base = limits.min + 0.25 * std::min(limits.max - limits.min, 4.0);
        const double tolerance = limits.step + limits.relative * base;
        const auto v = [base](double d) { return static_cast<float>(base + d); };
        // A lone spike, a spike within the step, a new level that the next sample confirms.
        EXPECT_EQ(isolated(limits, {v(0), v(0), v(2.5 * tolerance), v(0), v(0)}),
                  (std::vector<Rejection>{kOk, kOk, kLone, kOk, kOk}))
            << name;
        EXPECT_EQ(isolated(limits, {v(0), v(0), v(0.8 * tolerance), v(0), v(0)}),
                  (std::vector<Rejection>(5, kOk)))
            << name;
        EXPECT_EQ(isolated(limits, {v(0), v(0), v(2.5 * tolerance), v(2.5 * tolerance),
                                    v(2.5 * tolerance)}),
                  (std::vector<Rejection>(5, kOk)))
            << name;
    }
    EXPECT_EQ(judged, live::kQuantityCount - 4);  // not Position X, Y, time pulse, lap beacon
}

// The values the issue met on a noisy line, and what a real car and unit report.
TEST(Plausibility, RangesOfKnownValues) {
    struct Case {
        Quantity quantity;
        float value;
        Rejection expected;
    };
    const Case cases[] = {
        {Quantity::Speed, 1e7F, kRange},                    // 36,000,000 km/h
        {Quantity::Speed, 95.0F, kOk},                      // 342 km/h
        {Quantity::Speed, -1.0F, kRange},                   //
        {Quantity::LateralAcceleration, -67.0F, kRange},    //
        {Quantity::LateralAcceleration, -4.5F, kOk},        // a fast corner
        {Quantity::PositionalAccuracy, 541000.0F, kRange},  // 541 km
        {Quantity::PositionalAccuracy, 30.0F, kOk},         // a poor sky
        {Quantity::Channel1, 4.5F, kOk},                    // a 0-5 V sensor
        {kChannel9, 14.2F, kOk},                            // the battery
        {kChannel9, 65.535F, kRange},                       // the field's top
        {Quantity::RpmInput, 300.0F, kOk},                  //
        {Quantity::Frequency1, 2e5F, kRange},               //
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outOfRange(session::LimitsOf(c.quantity), {c.value})[0], c.expected)
            << live::QuantityOf(c.quantity).caption << " " << c.value;
    }
}

// Values are judged in float: the floats next to limits no float holds exactly are judged as
// the exact limits judge them, in whole blocks and in the rest after them.
TEST(Plausibility, RangesOfLimitsNoFloatHolds) {
    for (const auto& [min, max] : {std::pair{0.1, 0.7}, std::pair{-2.3, 1e-3},
                                   std::pair{0.0, 299792.458}, std::pair{-8.0, 8.0}}) {
        session::QuantityLimits limits;
        limits.checked = true;
        limits.min = min;
        limits.max = max;
        std::vector<float> values;
        for (const double limit : {min, max}) {
            float f = static_cast<float>(limit);
            for (int k = 0; k < 3; ++k) f = std::nextafter(f, -HUGE_VALF);
            for (int k = 0; k < 7; ++k, f = std::nextafter(f, HUGE_VALF)) values.push_back(f);
        }
        values.push_back(std::numeric_limits<float>::quiet_NaN());
        values.resize(40, static_cast<float>(0.5 * (min + max)));  // blocks and a rest
        std::rotate(values.begin(), values.begin() + 9, values.end());
        std::vector<Rejection> expected(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double v = values[i];
            expected[i] = v >= min && v <= max ? kOk : kRange;
        }
        EXPECT_EQ(outOfRange(limits, values), expected) << min << " " << max;
    }
}

TEST(Plausibility, LoneValuesAtTheEndsAndBesideOtherFalseValues) {
    const session::QuantityLimits& volts = session::LimitsOf(Quantity::Channel1);
    struct Case {
        const char* name;
        std::vector<float> values;
        std::vector<Rejection> expected;
    };
    const Case cases[] = {
        {"first sample", {4.0F, 1.0F, 1.0F, 1.0F}, {kLone, kOk, kOk, kOk}},
        {"last sample", {1.0F, 1.0F, 1.0F, 4.0F}, {kOk, kOk, kOk, kLone}},
        {"too few to judge", {1.0F, 4.0F}, {kOk, kOk}},
        {"neighbours that disagree judge nothing", {1.0F, 4.0F, 2.5F, 2.5F}, {kOk, kOk, kOk, kOk}},
        {"a real sample beside a false one stays",
         {1.0F, 1.0F, 4.8F, 1.1F, 1.1F},
         {kOk, kOk, kLone, kOk, kOk}},
        // False values of a noisy line within half a volt of the real ones.
        {"a false value 0.42 V below a steady input",
         {2.343F, 2.346F, 2.358F, 2.343F, 1.92F, 2.356F, 2.358F},
         {kOk, kOk, kOk, kOk, kLone, kOk, kOk}},
        {"a false value 0.51 V above a steady input",
         {0.493F, 0.492F, 0.498F, 1.014F, 0.501F, 0.501F},
         {kOk, kOk, kOk, kLone, kOk, kOk}},
        // The last sample of an input that starts to fall fast, judged by the two before it.
        {"the end of a steepening ramp",
         {3.489F, 3.501F, 3.491F, 3.262F, 2.717F},
         {kOk, kOk, kOk, kOk, kOk}},
    };
    for (const Case& c : cases) EXPECT_EQ(isolated(volts, c.values), c.expected) << c.name;
    // Marked samples are skipped: the neighbours are the nearest unmarked ones.
    const Case marked[] = {
        {"between", {1.0F, 60.0F, 1.0F, 4.0F, 1.0F}, {kOk, kRange, kOk, kLone, kOk}},
        {"before the first",
         {60.0F, 4.0F, 1.0F, 1.0F, 1.0F, 60.0F},
         {kRange, kLone, kOk, kOk, kOk, kRange}},
        {"after the last", {1.0F, 1.0F, 1.0F, 4.0F, 60.0F}, {kOk, kOk, kOk, kLone, kRange}},
        {"three left",
         {60.0F, 1.0F, 60.0F, 1.0F, 60.0F, 4.0F},
         {kRange, kOk, kRange, kOk, kRange, kLone}},
        {"two left", {1.0F, 60.0F, 4.0F, 60.0F}, {kOk, kRange, kOk, kRange}},
    };
    for (const Case& c : marked) {
        std::vector<Rejection> marks(c.values.size());
        session::MarkOutOfRange(volts, c.values, marks);
        session::MarkIsolated(volts, c.values, marks);
        EXPECT_EQ(marks, c.expected) << c.name;
    }
}

// Long series pass calm stretches over in blocks: the marks are those of the rule applied to
// each unmarked sample with its unmarked neighbours, wherever a spike, a marked sample, a NaN
// or a steep stretch falls against the blocks.
TEST(Plausibility, LoneValuesInLongSeriesAreThoseOfTheRuleSampleBySample) {
    std::uint32_t state = 12345;
    const auto random = [&state] {
        state = state * 1664525U + 1013904223U;
        return static_cast<double>(state >> 8) / static_cast<double>(1U << 24);
    };
    // A step alone (volts), and a step with a share of the value (revolutions a minute).
    for (const auto& [quantity, scale] :
         {std::pair{Quantity::Channel1, 1.0}, std::pair{Quantity::RpmInput, 2000.0}}) {
        const session::QuantityLimits& limits =
            session::PlausibilityLimits()[static_cast<std::size_t>(quantity)];
        const auto byTheRule = [&](const std::vector<float>& values, std::vector<Rejection> marks) {
            std::vector<std::size_t> unmarked;
            for (std::size_t i = 0; i < values.size(); ++i)
                if (marks[i] == kOk) unmarked.push_back(i);
            const auto v = [&](std::size_t k) { return static_cast<double>(values[unmarked[k]]); };
            const std::size_t n = unmarked.size();
            for (std::size_t k = 0; n >= 3 && k < n; ++k) {
                using session::detail::Contradicts;
                const bool lone = k == 0      ? Contradicts(limits, v(0), v(1), v(2))
                                  : k + 1 < n ? Contradicts(limits, v(k), v(k - 1), v(k + 1))
                                              : Contradicts(limits, v(k), v(k - 1), v(k - 2));
                if (lone) marks[unmarked[k]] = kLone;
            }
            return marks;
        };
        int lone = 0;
        for (int round = 0; round < 200; ++round) {
            const auto size = static_cast<std::size_t>(3 + random() * 400);
            std::vector<float> values(size);
            double level = 1.0 + 3.0 * random();
            for (float& value : values) {
                level += (random() - 0.5) * (random() < 0.05 ? 1.0 : 0.02);  // now and then steep
                level = std::clamp(level, 0.0, 5.0);
                value = static_cast<float>(level * scale);
                const double r = random();
                if (r < 0.01) {
                    value = static_cast<float>(random() * 5.0 * scale);  // a spike
                } else if (r < 0.015) {
                    value = static_cast<float>(2.0 * limits.max);  // out of range
                } else if (r < 0.017) {
                    value = std::numeric_limits<float>::quiet_NaN();
                }
            }
            // With the values out of range marked first, as a session does, and without.
            std::vector<Rejection> marks(size);
            if (round % 2 == 0) session::MarkOutOfRange(limits, values, marks);
            const std::vector<Rejection> expected = byTheRule(values, marks);
            session::MarkIsolated(limits, values, marks);
            ASSERT_EQ(marks, expected) << static_cast<int>(quantity) << ", round " << round;
            lone += static_cast<int>(std::count(marks.begin(), marks.end(), kLone));
        }
        EXPECT_GT(lone, 100) << static_cast<int>(quantity);  // the rounds do hold lone values
    }
}

TEST(Plausibility, LoneStatesWhereTheCadenceRepeatsThem) {
    struct Case {
        const char* name;
        std::vector<float> values;
        std::vector<std::size_t> edges;  // rising edges left
    };
    const std::vector<float> pulses = {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0,
                                       0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0};
    std::vector<float> falseOn = pulses;
    falseOn[7] = 1;  // a lone "on" beside the real "off" of two messages
    // A lone "on" amid "off".
    const std::vector<float> loneOn = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0,
                                       0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0};
    std::vector<float> falseOff = pulses;
    falseOff[10] = 0;  // a lone "off" within a pulse: would split it in two
    const Case cases[] = {
        {"repeated states", pulses, {3, 9, 15, 21}},
        {"a false on", falseOn, {3, 9, 15, 21}},
        {"a lone on", loneOn, {11, 19, 25}},
        {"a false off", falseOff, {3, 9, 15, 21}},
        // One message per edge: a lone "on" is the pulse itself.
        {"one message per state", {0, 1, 0, 1, 0, 1, 0, 1, 0}, {1, 3, 5, 7}},
    };
    for (const Case& c : cases) {
        std::vector<Rejection> marks(c.values.size());
        session::MarkFlagGlitches(c.values, marks);
        EXPECT_EQ(session::RisingEdges(c.values, marks), c.edges) << c.name;
    }
}

// A false state beside an edge leaves a real and a false lone message, one of each state: the
// one that goes is the one whose runs then keep their usual lengths (here three of each).
TEST(Plausibility, ALoneStatePairAtAnEdgeKeepsTheUsualRuns) {
    struct Case {
        const char* name;
        std::vector<float> values;
        std::size_t falseAt;  // the one message rejected
    };
    const Case cases[] = {
        {"a false off before a pulse's last on",
         {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0},
         11},
        {"a false on after a pulse's first off",
         {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0},
         13},
    };
    for (const Case& c : cases) {
        std::vector<Rejection> marks(c.values.size());
        session::MarkFlagGlitches(c.values, marks);
        std::vector<Rejection> expected(c.values.size());
        expected[c.falseAt] = kLone;
        EXPECT_EQ(marks, expected) << c.name;
    }
}

// Fixes 50 ms apart near 52 N; a degree of latitude is 111.3 km.
TEST(Plausibility, GpsFixesNoCarCouldReach) {
    constexpr double kMetre = 1.0 / 111330.0;  // degrees of latitude
    struct Case {
        const char* name;
        std::vector<double> northMetres;  // of each fix; NaN: no fix (0, 0)
        double speed;                     // reported, m/s
        std::vector<Rejection> expected;
    };
    const double noFix = std::nan("");
    const Rejection kJump = Rejection::GpsJump;
    const Case cases[] = {
        {"a car at 90 m/s", {0, 4.5, 9, 13.5, 18}, 90, {kOk, kOk, kOk, kOk, kOk}},
        {"a false fix 20 km away", {0, 4.5, 20000, 13.5, 18}, 90, {kOk, kOk, kJump, kOk, kOk}},
        {"30 m in 50 ms at 10 m/s", {0, 0.5, 30.5, 1.5, 2}, 10, {kOk, kOk, kJump, kOk, kOk}},
        {"a false first fix", {9000, 0, 0.5, 1, 1.5}, 10, {kJump, kOk, kOk, kOk, kOk}},
        {"no fix is no jump", {0, noFix, noFix, 1.5, 2}, 10, {kOk, kOk, kOk, kOk, kOk}},
        {"the track resumes elsewhere after three fixes",
         {0, 0.5, 5000, 5000.5, 5001, 5001.5},
         10,
         {kOk, kOk, kOk, kOk, kOk, kOk}},
    };
    for (const Case& c : cases) {
        std::vector<double> times;
        std::vector<double> longitude;
        std::vector<double> latitude;
        for (std::size_t i = 0; i < c.northMetres.size(); ++i) {
            times.push_back(0.05 * static_cast<double>(i));
            const bool fix = !std::isnan(c.northMetres[i]);
            longitude.push_back(fix ? -1.5 : 0.0);
            latitude.push_back(fix ? 52.0 + c.northMetres[i] * kMetre : 0.0);
        }
        std::vector<Rejection> marks(times.size());
        session::MarkGpsJumps(
            times, longitude, latitude, [&c](double) { return c.speed; }, marks);
        EXPECT_EQ(marks, c.expected) << c.name;
    }
}

// ---- End to end

struct Streams {
    live::ByteVector clean;
    live::ByteVector noisy;
};

Streams simulate(std::uint64_t seed, double seconds, double noise) {
    Streams run;
    sim::Generator generator(seed, 115200);
    while (static_cast<double>(generator.nextDue()) < seconds * 1e6) generator.next(run.clean);
    run.noisy = run.clean;
    sim::NoiseInjector injector(noise, seed);
    injector.damage(run.noisy);
    return run;
}

session::Session decode(const live::ByteVector& bytes, bool keep = false) {
    session::SessionBuilder builder(bytes.size());
    builder.keepImplausible(keep);
    builder.feed(bytes);
    return builder.finish(115200);
}

// Per column of a wide table: the smallest and largest value.
std::vector<std::pair<double, double>> columnExtents(const session::Session& s, std::size_t& rows) {
    session::StringTextSink sink;
    session::WideOptions options;
    options.rate = 20.0;
    EXPECT_TRUE(session::WriteWideCsv(s, options, sink).ok);
    std::istringstream in(sink.text());
    std::string line;
    std::getline(in, line);  // header
    std::vector<std::pair<double, double>> extents;
    rows = 0;
    while (std::getline(in, line)) {
        ++rows;
        std::istringstream cells(line);
        std::string cell;
        for (std::size_t k = 0; std::getline(cells, cell, ','); ++k) {
            if (extents.size() <= k) extents.push_back({HUGE_VAL, -HUGE_VAL});
            if (cell.empty()) continue;
            const double v = std::stod(cell);
            extents[k] = {std::min(extents[k].first, v), std::max(extents[k].second, v)};
        }
    }
    return extents;
}

TEST(Plausibility, ANoisyCaptureGivesTheCleanRunsTableAndLaps) {
    const Streams run = simulate(5, 400.0, 0.002);
    const session::Session clean = decode(run.clean);
    const session::Session noisy = decode(run.noisy);
    const session::Session kept = decode(run.noisy, true);
    EXPECT_EQ(clean.stats().totalRejected, 0U);
    ASSERT_GT(noisy.stats().totalRejected, 0U);
    EXPECT_EQ(noisy.rejected().size(), noisy.stats().totalRejected);
    EXPECT_EQ(kept.stats().totalRejected, noisy.stats().totalRejected);  // counted all the same

    std::size_t cleanRows = 0;
    std::size_t noisyRows = 0;
    std::size_t keptRows = 0;
    const auto reference = columnExtents(clean, cleanRows);
    const auto judged = columnExtents(noisy, noisyRows);
    const auto raw = columnExtents(kept, keptRows);
    EXPECT_EQ(noisyRows, cleanRows);
    ASSERT_EQ(judged.size(), reference.size());
    bool rawStrays = false;
    for (std::size_t k = 1; k < reference.size(); ++k) {  // after Time [s]
        // What still gets through is within a step of the clean values.
        const double margin = 0.02 * (reference[k].second - reference[k].first) + 0.05;
        EXPECT_GE(judged[k].first, reference[k].first - margin) << "column " << k;
        EXPECT_LE(judged[k].second, reference[k].second + margin) << "column " << k;
        rawStrays = rawStrays || raw[k].first < reference[k].first - margin ||
                    raw[k].second > reference[k].second + margin;
    }
    EXPECT_TRUE(rawStrays) << "the noise should have put false values in the unjudged table";

    ASSERT_EQ(noisy.laps().size(), clean.laps().size());
    for (std::size_t k = 0; k < clean.laps().size(); ++k) {
        EXPECT_NEAR(noisy.laps()[k].duration, clean.laps()[k].duration, 0.005) << "lap " << k + 1;
    }
    // Rejected samples are listed in time order, each with its reason.
    EXPECT_TRUE(std::is_sorted(noisy.rejected().begin(), noisy.rejected().end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));
    for (const session::RejectedSample& r : noisy.rejected()) {
        EXPECT_NE(r.why, Rejection::None);
    }
}

}  // namespace
