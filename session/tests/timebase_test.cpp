// SPDX-License-Identifier: GPL-3.0-or-later
// The session's clock: time pulse edges one second apart, interpolated by stream offset and
// extrapolated at both ends; read times or the line's byte rate when the pulse is missing.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "session/timebase.h"

namespace {

using session::MakeTimeBase;
using session::TimeAnchor;
using session::TimeSource;

// An offset in the stream and the time expected there. Zero is the first pulse edge, or the first
// read time, or offset 0 at the line speed, so offsets before the first edge or read have negative
// seconds.
struct Probe {
    std::uint64_t offset;
    double seconds;
};

// One input for MakeTimeBase with the clock it should choose. Edges and reads are in ascending
// offset order, and a bitsPerSecond of 0 means that the speed is unknown.
struct Case {
    const char* name;
    std::vector<std::uint64_t> edges;
    std::vector<TimeAnchor> reads;
    std::uint32_t bitsPerSecond;
    TimeSource source;
    std::vector<Probe> probes;
};

// Each row is worked out by hand. With edges at 1000, 1800 and 3000, offset 1400 is halfway
// through the first second (0.5), 600 lies 400 bytes before the first edge at 800 bytes a second
// (-0.5), and 3600 lies 600 bytes past the last at 1200 bytes a second (2.5). At the line speed a
// byte takes ten bits, so 9600 bit/s puts offset 960 at 1.0.
TEST(TimeBase, Cases) {
    const Case cases[] = {
        {"regular edges: interpolated, extrapolated at both ends",
         {1000, 2000, 3000},
         {},
         0,
         TimeSource::TimePulse,
         {{1000, 0.0}, {1500, 0.5}, {3000, 2.0}, {500, -0.5}, {0, -1.0}, {3500, 2.5}}},
        {"uneven byte rate: each second at its own rate",
         {1000, 1800, 3000},
         {},
         0,
         TimeSource::TimePulse,
         {{1400, 0.5}, {2400, 1.5}, {600, -0.5}, {3600, 2.5}}},
        {"pulses missing at the start: the first interval's rate reaches back",
         {5000, 6000, 7000},
         {},
         0,
         TimeSource::TimePulse,
         {{0, -5.0}, {2500, -2.5}, {6500, 1.5}}},
        {"a false edge between two pulses is left out",
         {1000, 2000, 2300, 3000, 4000},
         {},
         0,
         TimeSource::TimePulse,
         {{2000, 1.0}, {2300, 1.3}, {3000, 2.0}, {4000, 3.0}}},
        {"an edge lost to damage: the long interval counts two seconds",
         {1000, 2000, 3000, 5000, 6000},
         {},
         0,
         TimeSource::TimePulse,
         {{3000, 2.0}, {4000, 3.0}, {5000, 4.0}, {6000, 5.0}}},
        {"one pulse only: the capture's read times, counted from the first",
         {1000},
         {{99, 0.5}, {1099, 1.0}, {1599, 2.0}},
         115200,
         TimeSource::ReadTimes,
         {{99, 0.0}, {599, 0.25}, {1349, 1.0}, {2099, 2.5}, {0, -0.0495}}},
        {"read times that go back are held",
         {},
         {{0, 1.0}, {1000, 0.5}, {2000, 2.0}},
         0,
         TimeSource::ReadTimes,
         {{1000, 0.0}, {1500, 0.5}}},
        {"a read-time jump of a century: a minute",
         {},
         {{99, 0.0}, {100, 3155760000.0}, {199, 3155760000.5}},
         115200,
         TimeSource::ReadTimes,
         {{99, 0.0}, {100, 60.0}, {199, 60.5}}},
        {"edges missing over a megabyte at 12 bytes a second: the bytes at the line speed",
         {0, 12, 24, 1000024},
         {},
         115200,
         TimeSource::TimePulse,
         {{24, 2.0}, {1000024, 2.0 + 1000000 / 11520.0}}},
        {"a header speed of 1 bit/s: 115200", {}, {}, 1, TimeSource::LineSpeed, {{11520, 1.0}}},
        {"no pulse, one read: the line speed",
         {},
         {{99, 0.5}},
         9600,
         TimeSource::LineSpeed,
         {{0, 0.0}, {960, 1.0}, {96, 0.1}}},
        {"reads all at one moment: the line speed",
         {},
         {{99, 0.5}, {199, 0.5}},
         4800,
         TimeSource::LineSpeed,
         {{480, 1.0}}},
        {"line speed unknown: 115200 bit/s", {}, {}, 0, TimeSource::LineSpeed, {{11520, 1.0}}},
    };
    for (const Case& c : cases) {
        const session::TimeBase base = MakeTimeBase(c.edges, c.reads, c.bitsPerSecond);
        EXPECT_EQ(base.source(), c.source) << c.name;
        for (const Probe& p : c.probes) {
            EXPECT_NEAR(base.seconds(p.offset), p.seconds, 1e-9)
                << c.name << ", offset " << p.offset;
        }
        // convert() over ascending offsets agrees with seconds().
        std::vector<double> offsets;
        // Steps of 37 land at varying places within the intervals, and in most rows they also run
        // past the last edge or read, so both interpolation and extrapolation are compared.
        for (std::uint64_t o = 0; o < 8000; o += 37) offsets.push_back(static_cast<double>(o));
        std::vector<double> converted = offsets;
        // Converts in place: offsets go in and seconds less 0.25 come out, which is why the
        // untouched offsets are kept for the comparison below.
        base.convert(converted, 0.25);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            ASSERT_NEAR(converted[i], base.seconds(static_cast<std::uint64_t>(offsets[i])) - 0.25,
                        1e-9)
                << c.name;
        }
        // Compact times on the time base's scale are convert()'s times, bit for bit.
        columns::CompactTimes compact;
        for (const double o : offsets) compact.append(static_cast<std::uint64_t>(o));
        // The scale needs the same 0.25 as convert() above, since the times are compared without a
        // tolerance: even a different order of rounding would show.
        compact.setScale(std::make_shared<const columns::TimeScale>(base.scale(0.25)));
        ASSERT_EQ(compact.size(), offsets.size());
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            ASSERT_EQ(compact.column()[i], converted[i]) << c.name << ", offset " << offsets[i];
        }
    }
}

// 1150 follows 1100 by only 50 bytes where a second takes about 1000, so it gets no anchor. From
// 2100 to 4100 is twice the usual interval, so the count goes from 2 to 4.
TEST(TimeBase, PulseAnchorsCountSeconds) {
    const std::vector<std::uint64_t> edges = {100, 1100, 1150, 2100, 4100, 5100};
    const auto anchors = session::PulseAnchors(edges);
    // Stops here on a wrong count, since the loop below indexes five expected values by the
    // anchors' size.
    ASSERT_EQ(anchors.size(), 5U);  // 1150 left out
    const double seconds[] = {0, 1, 2, 4, 5};
    for (std::size_t k = 0; k < anchors.size(); ++k) EXPECT_EQ(anchors[k].seconds, seconds[k]);
    // A single edge spans no interval and so gives no byte rate; this matches the row above where
    // one pulse leaves the clock to the read times.
    EXPECT_TRUE(session::PulseAnchors(std::vector<std::uint64_t>{100}).empty());
}

}  // namespace
