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
#include "sim/generator.h"

namespace {

using session::Rejection;

struct Sample {
    double position;
    float value;
};

// A state sent every 50 positions, and at each edge: pulses {rise, width}.
std::vector<Sample> Pulses(const std::vector<std::pair<double, double>>& pulses,
                           double end = 2000.0) {
    const auto on = [&](double p) {
        for (const auto& [rise, width] : pulses) {
            if (p >= rise && p < rise + width) return true;
        }
        return false;
    };
    std::vector<double> at;
    for (double p = 0.0; p < end; p += 50.0) at.push_back(p);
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
                          const std::vector<Rejection>& marks = {}) {
    std::vector<double> positions;
    std::vector<float> values;
    for (const Sample& s : samples) {
        positions.push_back(s.position);
        values.push_back(s.value);
    }
    return session::TimedRisingEdges(positions, values, marks);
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

// The simulated unit's stream with the message of one lap's rising beacon edge damaged: the
// lap times stay the clean run's (they moved by up to 50 ms when the next message timed it).
TEST(EdgeTiming, ADamagedBeaconEdgeLeavesTheLapTimes) {
    live::ByteVector clean;
    sim::Generator generator(3, 115200);
    const int beacon = live::code(live::MessageType::LapBeacon);
    std::vector<std::size_t> edgeOffsets;  // the beacon's rising edges
    bool on = true;                        // the first lap starts at the first message
    while (static_cast<double>(generator.nextDue()) < 480e6) {
        const std::size_t offset = clean.size();
        const sim::Emitted e = generator.next(clean);
        if (e.typeCode != beacon) continue;
        if (clean[offset + 1] != 0 && !on) edgeOffsets.push_back(offset);
        on = clean[offset + 1] != 0;
    }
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

}  // namespace
