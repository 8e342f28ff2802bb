// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's stream: every message decodes, each type at its rate, the whole within
// what the line carries at each speed, the lap beacon and time pulse where they belong, and the
// same bytes again for the same seed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "live/protocol.h"
#include "live/scanner.h"
#include "sim/generator.h"
#include "sim/sensors.h"
#include "sim/simulatedunit.h"

namespace {

// Runs the simulated unit and its bare message generator in simulated time and checks the bytes
// they give against the rates, moments and values expected. Tests of the whole stream ask a unit
// for some seconds of bytes, pass them through decode() and compare the result with the unit's own
// counters or with the decoded values. Tests of rates and edges step a generator one message at a
// time, with nextDue() as the clock. Seeds are fixed, so a failure repeats exactly.
constexpr double kPi = 3.141592653589793;

// Messages stay in stream order, so an index into the vector is also the number of messages
// decoded before that one.
struct Decoded {
    sim::TypeCounts counts{};
    std::vector<live::LiveMessage> messages;
    std::uint64_t skipped = 0;
};

// The stream through the live library's scanner, in uneven pieces as a port delivers it.
Decoded decode(const live::ByteVector& bytes) {
    Decoded result;
    live::StreamScanner scanner;
    const auto onMessage = [&](const live::LiveMessage& message, std::uint64_t) {
        ++result.counts[static_cast<std::size_t>(message.TypeCode)];
        result.messages.push_back(message);
    };
    std::size_t at = 0;
    // Piece sizes run 1, 8, 57, 400, 801, 608 and so on. The added 1 keeps them between 1 and
    // 1000, so the loop always advances, and messages get split at varied places.
    for (std::size_t piece = 1; at < bytes.size(); piece = piece * 7 % 1000 + 1) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        scanner.feed(live::ByteSpan(bytes).subspan(at, n), onMessage);
        at += n;
    }
    // Must come before skippedBytes() is read, so that the end of the stream is accounted for too.
    scanner.finish(onMessage);
    result.skipped = scanner.skippedBytes();
    return result;
}

TEST(Stream, DecodesWithoutASkippedByteAndMatchesWhatWasSent) {
    for (const int speed : {4800, 115200}) {
        sim::SimulatedUnit unit({7, speed, 0.0});
        live::ByteVector bytes;
        unit.release(45.5, bytes);
        // The time limit can fall inside a message; without its remaining bytes the tail would not
        // decode and the counts would differ.
        unit.finishMessage(bytes);
        const Decoded decoded = decode(bytes);
        EXPECT_EQ(decoded.skipped, 0U) << speed << " bit/s";
        EXPECT_EQ(decoded.counts, unit.sentCounts()) << speed << " bit/s";
        EXPECT_EQ(bytes.size(), unit.bytesSent());
        for (int type = 8; type <= 35; ++type) {
            EXPECT_GT(decoded.counts[static_cast<std::size_t>(type)], 0U)
                << "type " << type << " never sent at " << speed << " bit/s";
        }
    }
}

TEST(Stream, FitsTheLineAtEverySpeed) {
    constexpr double kSeconds = 120.0;
    for (const int speed : {4800, 9600, 19200, 38400, 57600, 115200, 230400}) {
        sim::SimulatedUnit unit({3, speed, 0.0});
        live::ByteVector bytes;
        unit.release(kSeconds, bytes);
        // A byte takes ten bits on the line, so 4800 bit/s carries 57600 bytes in 120 s. Speeds
        // above 115200 are held to the capacity at 115200, so 230400 must not bring a heavier
        // stream.
        const double capacity = std::min(speed, 115200) / 10.0 * kSeconds;
        // Below 70 % of the line on average, and no message kept waiting long for it.
        EXPECT_LT(static_cast<double>(bytes.size()), 0.7 * capacity) << speed << " bit/s";
        EXPECT_GT(static_cast<double>(bytes.size()), 0.3 * capacity) << speed << " bit/s";
        EXPECT_LT(unit.longestWait(), speed >= 115200 ? 0.05 : 0.5) << speed << " bit/s";
    }
}

TEST(Stream, EachTypeAtItsRate) {
    struct Case {
        int type;
        double perSecond;  // at 115200 bit/s
    };
    const Case cases[] = {
        {8, 100.0}, {10, 20.0}, {11, 20.0},  {14, 50.0},
        {17, 50.0}, {18, 50.0}, {23, 100.0},  // throttle (Channel 5)
        {27, 50.0},                           // oil pressure (Channel 1)
        {26, 10.0},                           // coolant temperature (Channel 3)
        {9, 1.0},   {19, 0.5},
    };
    constexpr double kSeconds = 60.0;
    for (const int speed : {115200, 9600}) {
        sim::Generator generator(5, speed);
        live::ByteVector bytes;
        // Due times are in microseconds. The strict comparison leaves out a message due exactly at
        // the end.
        while (generator.nextDue() < static_cast<std::int64_t>(kSeconds * 1e6)) {
            bytes.clear();
            generator.next(bytes);
        }
        // Rates shrink in proportion to the speed: at 9600 the scale is 12, so type 8 is expected
        // 100 * 60 / 12 = 500 times. Type 19 comes to 2.5, which the tolerance of one message
        // allows for.
        const double scale = 115200.0 / speed;
        for (const Case& c : cases) {
            const double expected = c.perSecond * kSeconds / scale;
            EXPECT_NEAR(static_cast<double>(generator.counts()[static_cast<std::size_t>(c.type)]),
                        expected, 1.0)
                << "type " << c.type << " at " << speed << " bit/s";
        }
    }
}

// Rising edges (off to on) of a flag type and the moments they describe.
std::vector<std::int64_t> risingEdges(int speed, int type, double seconds) {
    sim::Generator generator(11, speed);
    std::vector<std::int64_t> edges;
    // Starting from off makes a first message that is already on count as an edge, which gives the
    // pulse at second 0.
    bool on = false;
    live::ByteVector bytes;
    while (generator.nextDue() < static_cast<std::int64_t>(seconds * 1e6)) {
        // The decoder below reads at offset 0, so the buffer must hold just the current message.
        bytes.clear();
        const sim::Emitted emitted = generator.next(bytes);
        if (emitted.typeCode != type) continue;
        const live::LiveMessage message = live::DecodeLiveMessage(bytes, 0);
        const bool now = message.Values[0] == 1.0;
        // Takes the moment the message describes, not when a line would have carried it, so slow
        // speeds can be held to the same exact times.
        if (now && !on) edges.push_back(emitted.micros);
        on = now;
    }
    return edges;
}

TEST(Stream, TimePulseOnceASecondOnTheSecond) {
    for (const int speed : {115200, 4800}) {
        const std::vector<std::int64_t> edges = risingEdges(speed, 13, 30.0);
        ASSERT_EQ(edges.size(), 30U) << speed << " bit/s";
        for (std::size_t i = 0; i < edges.size(); ++i) {
            EXPECT_EQ(edges[i], static_cast<std::int64_t>(i) * 1000000) << speed << " bit/s";
        }
    }
}

TEST(Stream, LapBeaconOnceALapAtTheStartLine) {
    // The seed must equal the one in risingEdges(), or the lap times would belong to another
    // drive.
    sim::Car car(11);
    const double threeLaps = car.lapStart(3);
    for (const int speed : {115200, 4800}) {
        // The extra second brings the start of lap 3 inside the window.
        const std::vector<std::int64_t> edges = risingEdges(speed, 12, threeLaps + 1.0);
        ASSERT_EQ(edges.size(), 4U) << speed << " bit/s";  // laps 0 to 3 begin
        for (int lap = 0; lap < 4; ++lap) {
            // One microsecond of tolerance, since edges are whole microseconds and lapStart() is a
            // floating-point time in seconds.
            EXPECT_NEAR(static_cast<double>(edges[static_cast<std::size_t>(lap)]) / 1e6,
                        car.lapStart(lap), 1e-6);
            EXPECT_LT(car.at(car.lapStart(lap) + 1e-3).lapDistance, 1.0);
        }
    }
}

TEST(Stream, SameSeedSameBytesOtherSeedOtherBytes) {
    const auto run = [](std::uint64_t seed) {
        // Noise is switched on so that the damage, too, has to repeat with the seed.
        sim::SimulatedUnit unit({seed, 115200, 0.02});
        live::ByteVector bytes;
        unit.release(20.0, bytes);
        return bytes;
    };
    const live::ByteVector first = run(42);
    EXPECT_EQ(first, run(42));
    EXPECT_NE(first, run(43));
}

TEST(Stream, CountCarriesTheNumberOfMessagesBeforeIt) {
    sim::SimulatedUnit unit({9, 115200, 0.0});
    live::ByteVector bytes;
    unit.generateUntil(10.0, bytes);
    const Decoded decoded = decode(bytes);
    int counts = 0;
    for (std::size_t i = 0; i < decoded.messages.size(); ++i) {
        if (decoded.messages[i].TypeCode != 9) continue;
        // A type 9 message at index 250 must carry 250; a single lost message would shift the
        // indexes after it.
        EXPECT_EQ(decoded.messages[i].Values[0], static_cast<double>(i));
        ++counts;
    }
    EXPECT_EQ(counts, 10);
}

TEST(Stream, GpsFixesAgreeWithTheGpsSpeed) {
    sim::SimulatedUnit unit({4, 115200, 0.0});
    live::ByteVector bytes;
    unit.generateUntil(80.0, bytes);
    const Decoded decoded = decode(bytes);
    double travelled = 0.0;
    double integrated = 0.0;
    bool haveFix = false;
    double lastLat = 0.0, lastLon = 0.0, speed = 0.0;
    for (const live::LiveMessage& m : decoded.messages) {
        if (m.TypeCode == 11) speed = m.Values[0];
        if (m.TypeCode != 10) continue;
        const double lon = m.Values[0];
        const double lat = m.Values[1];
        EXPECT_GT(m.Values[2], 0.2);  // accuracy, m
        EXPECT_LT(m.Values[2], 2.0);
        // The first fix has no predecessor to measure from.
        if (haveFix) {
            const double north = (lat - lastLat) * 111250.0;
            // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is
            // half as long as at the equator.
            const double east = (lon - lastLon) * 111320.0 * std::cos(lat * kPi / 180.0);
            travelled += std::hypot(north, east);
            // Fixes come 20 times a second, so the latest type 11 speed is taken to hold for 0.05
            // s.
            integrated += speed * 0.05;
        }
        haveFix = true;
        lastLat = lat;
        lastLon = lon;
    }
    // Without this, a car that never moved would pass the comparison below with zero on both
    // sides.
    EXPECT_GT(integrated, 2000.0);
    EXPECT_NEAR(travelled, integrated, 0.03 * integrated);
}

}  // namespace
