// SPDX-License-Identifier: GPL-3.0-or-later
// Lap edges and times: the laps between edges, and a live stream timed as its session is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "live/encoder.h"
#include "live/scanner.h"
#include "session/laps.h"
#include "session/session.h"
#include "sim/generator.h"
#include "teststream.h"

namespace {

TEST(LapsFromStarts, CompleteLapsBetweenEdges) {
    struct Case {
        std::vector<double> starts;
        std::vector<session::Lap> laps;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{3.0}, {}},  // one edge: the out lap and a lap that never ends
        {{1.0, 80.5, 158.25}, {{1, 1.0, 79.5}, {2, 80.5, 77.75}}},
    };
    for (const Case& c : cases) {
        const std::vector<session::Lap> laps = session::LapsFromStarts(c.starts);
        ASSERT_EQ(laps.size(), c.laps.size());
        for (std::size_t k = 0; k < laps.size(); ++k) {
            EXPECT_EQ(laps[k].number, c.laps[k].number);
            EXPECT_DOUBLE_EQ(laps[k].start, c.laps[k].start);
            EXPECT_DOUBLE_EQ(laps[k].duration, c.laps[k].duration);
            EXPECT_DOUBLE_EQ(laps[k].end(), c.laps[k].start + c.laps[k].duration);
        }
    }
}

// Feeds bytes to a clock in reads of `piece` bytes, each read `step` seconds after the one before.
struct Fed {
    session::LiveLapClock clock;
    std::vector<double> lapTimes;  // each lap's time as soon as the clock knew it
    live::StreamScanner scanner;
    std::uint64_t bytes = 0;
    double seconds = 0.0;

    void feed(live::ByteSpan data, std::size_t piece, double step) {
        for (std::size_t at = 0; at < data.size(); at += piece) {
            const live::ByteSpan part = data.subspan(at, std::min(piece, data.size() - at));
            scanner.feed(part, [&](const live::LiveMessage& m, std::uint64_t offset) {
                clock.message(m, offset);
            });
            bytes += part.size();
            seconds += step;
            clock.read(bytes - 1, seconds);
            note();
        }
    }
    void note() {
        if (clock.lastLapSeconds() &&
            lapTimes.size() < static_cast<std::size_t>(clock.completeLaps())) {
            lapTimes.push_back(*clock.lastLapSeconds());
        }
    }
};

// The monitor's status line and the viewer read one lap time: a live stream is timed by the
// time pulse exactly as the session decoded from it, though its byte rate varies within a second
// (extrapolating from the last pulse interval was off by up to 15 ms a lap).
TEST(LiveLapClock, TimesEachLapAsTheSessionOfTheStreamDoes) {
    live::ByteVector bytes;
    sim::Generator generator(11, 115200);
    while (generator.nextDue() < 300 * 1000000LL) generator.next(bytes);
    session::SessionBuilder builder(bytes.size());
    builder.feed(bytes);
    const session::Session s = builder.finish();
    ASSERT_EQ(s.timeSource(), session::TimeSource::TimePulse);
    ASSERT_GE(s.laps().size(), 2U);

    Fed fed;
    fed.feed(bytes, 97, 0.008);
    EXPECT_EQ(fed.clock.completeLaps(), static_cast<int>(s.laps().size()));
    ASSERT_EQ(fed.lapTimes.size(), s.laps().size());
    for (std::size_t k = 0; k < s.laps().size(); ++k) {
        EXPECT_NEAR(fed.lapTimes[k], s.laps()[k].duration, 1e-9) << "lap " << k + 1;
    }
}

TEST(LiveLapClock, WithoutTheTimePulseByTheReadTimesOnceTheyReachPastTheEdge) {
    sessiontest::StreamWriter w;
    w.beacon(1006, true);
    w.beacon(1300, false);
    w.beacon(2506, true);
    w.beacon(2520, false);
    w.at(3000, {});
    Fed fed;
    // Reads of 100 bytes, 50 ms apart: byte 999 at 0.5 s, 1099 at 0.55 s, ...
    fed.feed(live::ByteSpan(w.bytes()).first(2500), 100, 0.05);
    EXPECT_EQ(fed.clock.completeLaps(), 0);
    // The closing edge and the beacon's next message, which lets the edge pass, at once.
    fed.feed(live::ByteSpan(w.bytes()).subspan(2500, 23), 23, 0.0);
    EXPECT_EQ(fed.clock.completeLaps(), 1);
    EXPECT_FALSE(fed.clock.lastLapSeconds());  // its time would be extrapolated yet
    fed.feed(live::ByteSpan(w.bytes()).subspan(2523, 77), 77, 0.05);
    ASSERT_TRUE(fed.clock.lastLapSeconds());
    // Read anchors 10 ms apart at least (the one at byte 2522 is left out, as a capture's): edge 1
    // between byte 999 (0.50 s) and 1099 (0.55 s), edge 2 between 2499 (1.25 s) and 2599 (1.30 s).
    EXPECT_NEAR(*fed.clock.lastLapSeconds(), 0.75, 1e-9);
}

TEST(LiveLapClock, ALapAcrossABreakIsTimedByTheReadsOfItsEdges) {
    sessiontest::StreamWriter w;
    w.beacon(10, true);
    w.beacon(20, false);
    w.at(200, {});
    sessiontest::StreamWriter after;
    after.beacon(10, true);
    after.at(300, {});
    // The edge after the break comes in the third read; a lone state waits for the next of its
    // type or half a second, and keeps the time of its read when it is let pass reads later.
    const struct {
        double step;  // seconds between reads after the break
        double lap;
    } cases[] = {{1.0, 2.0}, {0.2, 1.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Fed fed;
        fed.feed(w.bytes(), 100, 1.0);  // the edge came in the read that ended at 1 s
        fed.clock.restartStream();
        fed.feed(after.bytes(), 100, c.step);
        EXPECT_EQ(fed.clock.completeLaps(), 1);
        ASSERT_TRUE(fed.clock.lastLapSeconds());
        EXPECT_DOUBLE_EQ(*fed.clock.lastLapSeconds(), c.lap);
    }
}

// The simulated unit's stream, clean and with beacon messages damaged as a noisy line damages
// them: the live clock times every lap as the session loaded from the same bytes, a lap whose
// rising edge was lost included (timed from its fall by the usual pulse width; it was the next
// message's time, up to 50 ms late). Only a rise lost before three whole pulses have shown
// their usual width is timed by its next message (the session knows the pulses after it too).
// A false state that still sums (a lone beacon "on", a pulse "on" late in a second) is rejected
// by the live clock as by the session: it neither splits a lap nor bends the time base.
TEST(LiveLapClock, ALostBeaconRiseIsTimedAsTheSessionTimesIt) {
    const sessiontest::SimulatedStates sim = sessiontest::SimulateStates(3, 480e6);
    const live::ByteVector& clean = sim.bytes;
    const auto& pulses = sim.pulse;
    // The beacon's rising and falling edges (the first lap starts at the first message), and
    // its "off" messages.
    const std::vector<std::size_t> rises = sessiontest::Changes(sim.beacon, true, true);
    const std::vector<std::size_t> falls = sessiontest::Changes(sim.beacon, false, true);
    std::vector<std::size_t> offs;
    for (const auto& [offset, on] : sim.beacon)
        if (!on) offs.push_back(offset);
    ASSERT_GE(rises.size(), 5U);
    // A beacon "off" halfway through lap 4, and a pulse "off" amid three more on either side,
    // late in its second, after the beacon's third rise: sent with the other state, they still sum.
    const auto inLap = std::lower_bound(offs.begin(), offs.end(), (falls[3] + rises[4]) / 2);
    ASSERT_TRUE(inLap != offs.end() && *inLap < rises[4]);
    std::size_t pulse = static_cast<std::size_t>(
        std::lower_bound(pulses.begin(), pulses.end(), std::pair{rises[2], false}) -
        pulses.begin());
    const auto amid = [&](std::size_t k) {
        for (std::size_t j = k - 3; j <= k + 3; ++j) {
            if (pulses[j].second != pulses[k].second) return false;
        }
        return true;
    };
    // Late in a second: a rise there is kept and the true one after it left out as too close.
    const auto late = [&](std::size_t k) {
        std::size_t before = k;
        while (before > 0 && pulses[before].second == pulses[k].second) --before;
        std::size_t after = k;
        while (after + 1 < pulses.size() && pulses[after].second == pulses[k].second) ++after;
        return pulses[k].first - pulses[before].first > 3 * (pulses[after].first - pulses[k].first);
    };
    while (pulse + 3 < pulses.size() && (pulses[pulse].second || !amid(pulse) || !late(pulse))) {
        ++pulse;
    }
    ASSERT_LT(pulse + 3, pulses.size());
    const struct {
        const char* name;
        std::vector<std::size_t> damaged;         // the beacon messages whose state byte is damaged
        std::size_t early = 0;                    // the lap edge (1, ...) timed late; 0: none
        std::vector<std::size_t> falsified = {};  // the state messages sent with the other state
    } cases[] = {
        {"clean", {}},
        {"a lap's rise lost", {rises[3]}},
        {"the last lap's rise lost", {rises.back()}},
        {"a rise and a fall lost", {rises[3], falls[3]}},
        {"a rise lost before the width is known", {rises[1]}, 2},
        // The session rejects both as lone states: no lap split, no pulse edge.
        {"a false beacon on and a false pulse state", {}, 0, {*inLap, pulses[pulse].first}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        live::ByteVector bytes = clean;
        for (const std::size_t at : c.damaged) bytes[at + 1] ^= 0x5A;  // no longer sums
        for (const std::size_t at : c.falsified) {
            live::ByteVector other;
            live::EncodeFlag(other, bytes[at], bytes[at + 1] == 0);
            std::copy(other.begin(), other.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
        session::SessionBuilder builder(bytes.size());
        builder.feed(bytes);
        const session::Session s = builder.finish(115200);
        ASSERT_GE(s.laps().size(), 3U);

        Fed fed;
        fed.feed(bytes, 97, 0.008);
        fed.clock.restartStream();  // the end: the last lap is timed with what there is
        fed.note();
        EXPECT_EQ(fed.clock.completeLaps(), static_cast<int>(s.laps().size()));
        ASSERT_EQ(fed.lapTimes.size(), s.laps().size());
        for (std::size_t k = 0; k < s.laps().size(); ++k) {
            // Lap k + 1 runs from edge k to edge k + 1; an edge timed late by less than the
            // beacon's cadence (50 ms) lengthens the lap before it and shortens the one after.
            const bool touched = c.early != 0 && (k + 1 == c.early || k == c.early);
            EXPECT_NEAR(fed.lapTimes[k], s.laps()[k].duration, touched ? 0.05 : 1e-9)
                << "lap " << k + 1;
            if (touched) {
                EXPECT_NE(fed.lapTimes[k], s.laps()[k].duration);
            }
        }
    }
}

}  // namespace
