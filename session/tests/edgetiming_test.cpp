// SPDX-License-Identifier: GPL-3.0-or-later
// Rising edges whose message the line took: timed from the falling edge by the stream's usual
// pulse width, only where the cadence and the pulse widths say that a rise was lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "session/edgetiming.h"
#include "session/session.h"
#include "teststream.h"

namespace {

using session::Rejection;

struct Sample {
    double position;
    float value;
};

// A state sent every 50 positions from `phase`, and at each edge: pulses {rise, width}.
std::vector<Sample> Pulses(const std::vector<std::pair<double, double>>& pulses,
                           double end = 2000.0, double phase = 0.0) {
    const auto on = [&](double p) {
        for (const auto& [rise, width] : pulses) {
            if (p >= rise && p < rise + width) return true;
        }
        return false;
    };
    std::vector<double> at;
    for (double p = phase; p < end; p += 50.0) at.push_back(p);
    for (const auto& [rise, width] : pulses) {
        at.push_back(rise);
        at.push_back(rise + width);
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    std::vector<Sample> out;
    for (const double p : at) out.push_back({p, on(p) ? 1.0F : 0.0F});
    return out;
}

// Pulses of 100 rising at `rises`.
std::vector<Sample> Stream(const std::vector<double>& rises) {
    std::vector<std::pair<double, double>> pulses;
    for (const double r : rises) pulses.push_back({r, 100.0});
    return Pulses(pulses);
}

std::vector<Sample> Without(std::vector<Sample> samples, double position) {
    std::erase_if(samples, [&](const Sample& s) { return s.position == position; });
    return samples;
}

std::vector<double> Edges(const std::vector<Sample>& samples,
                          const std::vector<Rejection>& marks = {},
                          const std::vector<session::ByteGap>& gaps = {}) {
    std::vector<double> positions;
    std::vector<float> values;
    for (const Sample& s : samples) {
        positions.push_back(s.position);
        values.push_back(s.value);
    }
    return session::TimedRisingEdges(positions, values, marks, gaps);
}

TEST(EdgeTiming, ALostRiseIsTimedFromItsFallOnlyWhereTheStreamShowsIt) {
    const std::vector<double> rises = {210.0, 620.0, 1030.0, 1440.0};
    std::vector<Sample> rejected = Stream(rises);
    std::vector<Rejection> marks(rejected.size());
    for (std::size_t i = 0; i < rejected.size(); ++i) {
        if (rejected[i].position == 620.0) marks[i] = Rejection::Isolated;
    }
    // Pulses of different widths: no usual width to time a rise by.
    const std::vector<Sample> uneven =
        Without(Pulses({{210.0, 100.0}, {620.0, 300.0}, {1030.0, 200.0}, {1440.0, 150.0}}), 620.0);

    struct Case {
        const char* name;
        std::vector<Sample> samples;
        std::vector<Rejection> marks;
        std::vector<double> edges;
    };
    const Case cases[] = {
        {"every rise sent", Stream(rises), {}, {210, 620, 1030, 1440}},
        {"a rise lost: timed from its fall",
         Without(Stream(rises), 620.0),
         {},
         {210, 620, 1030, 1440}},
        {"a rise rejected: the same", rejected, marks, {210, 620, 1030, 1440}},
        {"the rise and its fall lost: the next message",
         Without(Without(Stream(rises), 620.0), 720.0),
         {},
         {210, 650, 1030, 1440}},
        {"pulses of different widths: the next message", uneven, {}, {210, 650, 1030, 1440}},
        {"the first rise, no off before it",
         Without(Stream({0.0, 620.0, 1030.0, 1440.0}), 0.0),
         {},
         {50, 620, 1030, 1440}},
        {"too few pulses to know their width",
         Without(Stream({210.0, 620.0}), 620.0),
         {},
         {210, 650}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Edges(c.samples, c.marks), c.edges) << c.name;
    }
}

// Pulses of varying width (as the time pulse's are in seconds of a time base that the mix of
// messages bends): a lost rise is found only by the lost bytes that held its message.
TEST(EdgeTiming, ALostRiseOfUnevenPulsesIsPlacedWhereItsBytesWereLost) {
    // The cadence's messages at 24 + 50 k: the rise at 620 came 4 before the one at 624.
    const std::vector<Sample> stream =
        Pulses({{210.0, 100.0}, {620.0, 130.0}, {1030.0, 80.0}, {1440.0, 110.0}}, 2000.0, 24.0);
    const std::vector<Sample> lost = Without(stream, 620.0);
    const session::ByteGap edgeBytes{620.0, 623.0};
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        std::vector<session::ByteGap> gaps;
        double second;  // the second pulse's edge found
    };
    const Case cases[] = {
        {"every rise sent, bytes lost elsewhere", stream, {{600.0, 603.0}}, 620.0},
        {"a rise lost, its bytes known", lost, {edgeBytes}, 620.0},
        {"a rise lost, no bytes known: the next message", lost, {}, 624.0},
        {"a rise lost, two stretches lost before it: which held it is unknown",
         lost,
         {{590.0, 593.0}, edgeBytes},
         624.0},
        {"a rise lost with a long stretch: the rise anywhere in it", lost, {{582.0, 623.0}}, 624.0},
        // The edge's message came, the cadence's after it was lost: the edge looks like the
        // cadence's, and bytes lost before it prove nothing.
        {"the cadence's message after the rise lost",
         Without(stream, 624.0),
         {{600.0, 603.0}, {624.0, 627.0}},
         620.0},
    };
    for (const Case& c : cases) {
        const std::vector<double> edges = Edges(c.samples, {}, c.gaps);
        ASSERT_EQ(edges.size(), 4U) << c.name;
        EXPECT_EQ(edges[1], c.second) << c.name;
        EXPECT_EQ(edges[0], 210.0) << c.name;
    }
}

// The simulated unit's stream with the message of one lap's rising beacon edge damaged: the
// lap times stay the clean run's (they moved by up to 50 ms when the next message timed it).
TEST(EdgeTiming, ADamagedBeaconEdgeLeavesTheLapTimes) {
    const sessiontest::SimulatedStates sim = sessiontest::SimulateStates(3, 480e6);
    const live::ByteVector& clean = sim.bytes;
    // The beacon's rising edges; the first lap starts at the first message.
    const std::vector<std::size_t> edgeOffsets = sessiontest::Changes(sim.beacon, true, true);
    ASSERT_GE(edgeOffsets.size(), 3U);
    live::ByteVector noisy = clean;
    noisy[edgeOffsets[1] + 1] ^= 0x5A;  // the second lap's rise: no longer sums

    const auto decode = [](const live::ByteVector& bytes) {
        session::SessionBuilder builder(bytes.size());
        builder.feed(bytes);
        return builder.finish(115200);
    };
    const session::Session a = decode(clean);
    const session::Session b = decode(noisy);
    ASSERT_EQ(b.laps().size(), a.laps().size());
    ASSERT_GE(a.laps().size(), 3U);
    for (std::size_t k = 0; k < a.laps().size(); ++k) {
        EXPECT_NEAR(b.laps()[k].duration, a.laps()[k].duration, 0.002) << "lap " << k + 1;
    }
}

// The same with the time pulse's rising edge of one second damaged: the time base keeps that
// second where the unit's clock put it. Timed by the next message of the cadence, it bent the
// seconds on either side, and the samples in them moved by several milliseconds.
TEST(EdgeTiming, ADamagedTimePulseEdgeLeavesTheTimes) {
    const sessiontest::SimulatedStates sim = sessiontest::SimulateStates(6, 60e6);
    const live::ByteVector& clean = sim.bytes;
    const std::vector<std::size_t> edgeOffsets = sessiontest::Changes(sim.pulse, true, true);
    ASSERT_GE(edgeOffsets.size(), 40U);
    live::ByteVector noisy = clean;
    noisy[edgeOffsets[30] + 2] ^= 0x21;  // the checksum of the 31st second's rise

    const auto decode = [](const live::ByteVector& bytes) {
        session::SessionBuilder builder(bytes.size());
        builder.feed(bytes);
        return builder.finish(115200);
    };
    const session::Session a = decode(clean);
    const session::Session b = decode(noisy);
    const session::SeriesView x = a.series(live::Quantity::LateralAcceleration);
    const session::SeriesView y = b.series(live::Quantity::LateralAcceleration);
    ASSERT_EQ(y.size(), x.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        worst = std::max(worst, std::fabs(y.time[i] - x.time[i]));
    EXPECT_LT(worst, 0.0005);
}

}  // namespace
