// SPDX-License-Identifier: GPL-3.0-or-later
// The summary's counts, duration and rejected samples over simulated streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "live/encoder.h"
#include "session/capture.h"
#include "session/session.h"
#include "session/streamsummary.h"
#include "sim/generator.h"
#include "sim/noiseinjector.h"

namespace {

using session::StreamSummary;

struct Simulated {
    live::ByteVector bytes;
    sim::TypeCounts counts{};
    std::int64_t firstMicros = -1;
    std::int64_t lastMicros = 0;
};

Simulated simulate(double seconds, bool withTimePulse) {
    sim::Generator generator(3, sim::kFullRateBitsPerSecond);
    Simulated s;
    const int pulse = live::code(live::MessageType::TimePulse);
    live::ByteVector message;
    while (generator.nextDue() < static_cast<std::int64_t>(seconds * 1e6)) {
        message.clear();
        const sim::Emitted emitted = generator.next(message);
        if (!withTimePulse && emitted.typeCode == pulse) continue;
        s.bytes.insert(s.bytes.end(), message.begin(), message.end());
        ++s.counts[static_cast<std::size_t>(emitted.typeCode)];
        if (s.firstMicros < 0) s.firstMicros = emitted.micros;
        s.lastMicros = emitted.micros;
    }
    return s;
}

// Every type is counted as it was sent, in pieces of any size; the time pulse gives the
// duration in the unit's seconds.
TEST(StreamSummary, CountsEveryTypeAndTimesByThePulse) {
    const Simulated s = simulate(30.0, true);
    StreamSummary summary;
    for (std::size_t at = 0; at < s.bytes.size(); at += 1000) {
        summary.feed(-1, live::ByteSpan(s.bytes).subspan(
                             at, std::min<std::size_t>(1000, s.bytes.size() - at)));
    }
    summary.finish(0);
    std::uint64_t total = 0;
    for (int type = live::kFirstTypeCode; type <= live::kLastTypeCode; ++type) {
        EXPECT_EQ(summary.count(type), s.counts[static_cast<std::size_t>(type)]) << type;
        total += s.counts[static_cast<std::size_t>(type)];
    }
    EXPECT_EQ(summary.messages(), total);
    EXPECT_EQ(summary.skippedBytes(), 0U);
    EXPECT_EQ(summary.streamBytes(), s.bytes.size());
    EXPECT_EQ(summary.timeSource(), session::TimeSource::TimePulse);
    EXPECT_NEAR(summary.durationSeconds(), static_cast<double>(s.lastMicros - s.firstMicros) / 1e6,
                0.05);

    const std::string report = summary.report();
    EXPECT_NE(report.find("  13  time pulse "), std::string::npos) << report;
    EXPECT_NE(report.find(std::to_string(total) + " messages, 0 bytes skipped, " +
                          std::to_string(s.bytes.size()) + " bytes\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("(by the unit's time pulse)\n"), std::string::npos) << report;
}

// Without a time pulse or read times: the bytes at the line speed (the capture's, else 115200).
TEST(StreamSummary, WithoutPulseTheDurationIsBytesAtTheLineSpeed) {
    live::ByteVector bytes;
    live::EncodeAnalogue(bytes, 20, 1.0);
    bytes.insert(bytes.end(), 1146, 0xFF);  // noise: skipped bytes
    live::EncodeAnalogue(bytes, 21, 2.0);
    for (const std::uint32_t bits : {0U, 9600U}) {
        StreamSummary summary;
        summary.feed(-1, bytes);
        summary.finish(bits);
        const double bytesPerSecond = (bits == 0 ? 115200.0 : bits) / 10.0;
        EXPECT_EQ(summary.timeSource(), session::TimeSource::LineSpeed);
        EXPECT_DOUBLE_EQ(summary.durationSeconds(), 1150.0 / bytesPerSecond);
        EXPECT_EQ(summary.skippedBytes(), 1146U);
        EXPECT_NE(
            summary.report().find(bits == 0 ? "(bytes at 115200 bit/s)" : "(bytes at 9600 bit/s)"),
            std::string::npos);
    }
    StreamSummary empty;
    empty.finish(0);
    EXPECT_EQ(empty.durationSeconds(), 0.0);
    EXPECT_NE(empty.report().find("0 messages, 0 bytes skipped, 0 bytes\n"), std::string::npos);
}

// The summary counts the samples the plausibility rules reject over windows of the stream, the
// Session over its whole series: the counts agree, type by type and reason by reason, on noisy
// runs that hit every rule, fed in pieces that cut messages.
TEST(StreamSummary, CountsTheRejectedSamplesAsTheSessionDoes) {
    struct Case {
        std::uint64_t seed;
        double seconds;
        double noise;
        bool withTimePulse;
    };
    const Case cases[] = {
        {5, 300.0, 0.002, true},  {7, 200.0, 0.01, true}, {9, 120.0, 0.05, true},
        {11, 60.0, 0.3, true},     // so much noise that the time pulse hardly survives
        {13, 120.0, 0.01, false},  // GPS times by the line speed
        {15, 0.5, 0.01, true},     // a few samples of each type, fewer than three of some
    };
    std::array<std::uint64_t, session::kRejectionKinds> seen{};
    bool flags = false;
    for (const Case& c : cases) {
        sim::Generator generator(c.seed, 115200);
        live::ByteVector bytes;
        live::ByteVector message;
        const int pulse = live::code(live::MessageType::TimePulse);
        while (static_cast<double>(generator.nextDue()) < c.seconds * 1e6) {
            message.clear();
            if (generator.next(message).typeCode == pulse && !c.withTimePulse) continue;
            bytes.insert(bytes.end(), message.begin(), message.end());
        }
        sim::NoiseInjector(c.noise, c.seed).damage(bytes);

        session::SessionBuilder builder(bytes.size());
        builder.feed(bytes);
        const session::Session decoded = builder.finish(115200);
        StreamSummary summary;
        for (std::size_t at = 0; at < bytes.size(); at += 4093) {
            summary.feed(-1, live::ByteSpan(bytes).subspan(
                                 at, std::min<std::size_t>(4093, bytes.size() - at)));
        }
        summary.finish(115200);

        const std::string name = "seed " + std::to_string(c.seed);
        EXPECT_EQ(summary.rejections().total(), decoded.stats().totalRejected) << name;
        for (int type = 0; type < session::kTypeCodes; ++type) {
            const auto t = static_cast<std::size_t>(type);
            EXPECT_EQ(summary.rejections().rejected()[t], decoded.stats().rejected[t])
                << name << ", type " << type;
            for (std::size_t why = 1; why < seen.size(); ++why) {
                seen[why] += decoded.stats().rejected[t][why];
            }
        }
        for (const auto flag : {live::MessageType::LapBeacon, live::MessageType::TimePulse}) {
            flags =
                flags || decoded.stats().rejected[static_cast<std::size_t>(live::code(
                             flag))][static_cast<std::size_t>(session::Rejection::Isolated)] > 0;
        }
    }
    for (std::size_t why = 1; why < seen.size(); ++why) {
        EXPECT_GT(seen[why], 0U) << "the runs should hit the rule for "
                                 << session::RejectionName(static_cast<session::Rejection>(why));
    }
    EXPECT_TRUE(flags) << "the runs should hit the rule for lone states";
}

// The fields wait in blocks of 64 per type and a block is judged at once where no sample of it
// could be lone: lone and out-of-range values at and beside the blocks' edges (the first and
// last of a block, decided against the block before), and streams that end inside a block, give
// the Session's counts.
TEST(StreamSummary, FieldBlocksCountAsTheSessionDoes) {
    struct Case {
        int count;                 // messages of each type
        std::vector<int> lone;     // where a value jumps
        std::vector<int> outside;  // where a value is out of range
    };
    const Case cases[] = {
        {200, {0, 63, 64, 127, 128, 199}, {}},
        {200, {1, 62, 65, 126}, {64, 128}},
        {130, {}, {0, 1, 2, 63, 64, 65}},
        {70, {66, 69}, {67}},  // the end inside the second block
        {3, {1}, {}},          // three samples: decided at the end
    };
    const int analogue = live::code(live::MessageType::FirstAnalogue);
    const int frequency = live::code(live::MessageType::Frequency1);
    for (const Case& c : cases) {
        live::ByteVector bytes;
        const auto has = [](const std::vector<int>& at, int i) {
            return std::find(at.begin(), at.end(), i) != at.end();
        };
        for (int i = 0; i < c.count; ++i) {
            const double ramp = 0.001 * i;
            if (has(c.outside, i)) {
                live::EncodeAnalogue(bytes, analogue, 40.0);
                live::EncodeFrequency(bytes, frequency, 20000.0);
            } else {
                live::EncodeAnalogue(bytes, analogue, (has(c.lone, i) ? 4.0 : 1.0) + ramp);
                live::EncodeFrequency(bytes, frequency, (has(c.lone, i) ? 900.0 : 100.0) + ramp);
            }
        }
        session::SessionBuilder builder(bytes.size());
        builder.feed(bytes);
        const session::Session decoded = builder.finish(115200);
        StreamSummary summary;
        summary.feed(-1, bytes);
        summary.finish(115200);
        for (const int type : {analogue, frequency}) {
            const auto t = static_cast<std::size_t>(type);
            EXPECT_EQ(summary.rejections().rejected()[t], decoded.stats().rejected[t])
                << c.count << " messages, type " << type;
        }
        EXPECT_EQ(summary.rejections().total(), decoded.stats().totalRejected) << c.count;
        EXPECT_GT(decoded.stats().totalRejected, 0U) << c.count;
    }
}

// The analogue inputs and frequencies are judged on their payload fields, by the values only
// where the fields cannot decide: the fields in range are exactly those whose values are, and
// fields called near have values within the rule's tolerance (checked at the farthest pair the
// shortcut allows, which by the values' monotony bounds every nearer one).
TEST(StreamSummary, FieldShortcutsAgreeWithTheValues) {
    using live::fast::Decoder;
    const session::RejectionCounter counter;
    int judged = 0;
    for (int type = 0; type < session::kTypeCodes; ++type) {
        const session::RejectionCounter::Field& f = counter.field(type);
        if (f.decoder == Decoder::None) continue;
        ++judged;
        const session::QuantityLimits& limits = session::LimitsOf(static_cast<live::Quantity>(
            session::Routes()[static_cast<std::size_t>(type)].quantity[0]));
        const auto value = [&](std::uint32_t x) {
            return static_cast<double>(session::RejectionCounter::FieldValue(f.decoder, x));
        };
        const bool analogue = f.decoder == Decoder::Analogue;
        const std::uint32_t largest = analogue ? 0xFFFFU : 0xFFFFFFU;
        // Every field of an analogue input; a frequency's below 2^17 and a stride above.
        const auto next = [&](std::uint32_t x) { return x < (1U << 17) ? x + 1 : x + 61; };
        int wrong = 0;
        for (std::uint32_t x = 0; x <= largest && wrong < 5; x = next(x)) {
            const double v = value(x);
            const bool inRange = v >= limits.min && v <= limits.max;
            const bool byField = x - f.rangeFirst <= f.rangeSpan || (x == 0 && f.zeroInRange);
            if (inRange != byField) ++wrong;
            EXPECT_EQ(inRange, byField) << "type " << type << ", field " << x;
            if (!inRange || x == 0) continue;
            const auto within = [&](std::uint32_t neighbour) {
                const double n = value(neighbour);
                const double tolerance = limits.step + limits.relative * std::fabs(0.5 * n);
                return std::fabs(v - n) <= tolerance;
            };
            if (analogue) {
                if (x + f.near <= largest && !within(x + f.near)) ++wrong;
            } else if (f.nearShift < 32) {
                const std::uint32_t apart = x >> f.nearShift;
                if (x + apart <= largest && !within(x + apart)) ++wrong;
                if (!within(x - apart)) ++wrong;
            }
            EXPECT_EQ(wrong, 0) << "type " << type << ": near field " << x;
        }
        // The shortcuts are taken at all for the unit's inputs.
        EXPECT_GT(analogue ? f.near : 32U - f.nearShift, 0U) << "type " << type;
    }
    EXPECT_EQ(judged, live::kAnalogueInputs + 5);  // and the four frequencies and the RPM input
}

// The accelerations are judged in units of 1/256 g: every field's units are its value, and the
// rule in units gives the rule's verdict in g, at its edges (a tie with the tolerance, the
// neighbours' own difference) and over random triples of every size.
TEST(StreamSummary, AccelerationUnitsAgreeWithTheValues) {
    using session::RejectionCounter;
    int wrong = 0;
    for (std::uint32_t field = 0; field <= 0xFFFFU && wrong < 5; ++field) {
        const std::array<std::uint8_t, 16> bytes = {
            static_cast<std::uint8_t>(live::code(live::MessageType::Accelerations)),
            static_cast<std::uint8_t>(field >> 8U), static_cast<std::uint8_t>(field)};
        const double value = static_cast<float>(
            live::fast::DecodeValues(bytes.data(), live::fast::Decoder::Accelerations)[0]);
        if (RejectionCounter::AccelerationUnits(bytes.data() + 1) / 256.0 != value) ++wrong;
    }
    EXPECT_EQ(wrong, 0);

    const session::QuantityLimits& limits = session::LimitsOf(live::Quantity::LateralAcceleration);
    const auto tolerance = static_cast<std::int32_t>(limits.step * 256.0);
    ASSERT_EQ(tolerance / 256.0, limits.step);
    struct Case {
        std::int32_t value, a, b;
    };
    const std::int32_t t = tolerance;
    const Case edges[] = {
        {t + 1, 0, 0},     {t, 0, 0},           {-t - 1, 0, 0},          {t + 3, 0, 1},
        {t + 2, 0, 1},     {0, t, 0},           {2 * t + 1, 0, t},       {2 * t + 1, 0, t + 1},
        {3 * t + 1, 0, t}, {-3 * t - 1, 0, -t}, {32767, -32767, -32767}, {0, 0, 0},
    };
    const auto agree = [&](const Case& c) {
        return RejectionCounter::LoneInUnits(t, c.value, c.a, c.b) ==
               session::detail::Contradicts(limits, c.value / 256.0, c.a / 256.0, c.b / 256.0);
    };
    for (const Case& c : edges) EXPECT_TRUE(agree(c)) << c.value << " " << c.a << " " << c.b;
    std::uint64_t state = 12345;
    const auto next = [&state](std::int32_t span) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::int32_t>((state >> 33U) %
                                         static_cast<std::uint64_t>(2 * span + 1)) -
               span;
    };
    int disagree = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::int32_t span = i % 2 == 0 ? 4 * t : 32767;
        const std::int32_t a = next(span);
        const Case c = {a + next(4 * t), a, a + next(t + 2)};
        if (!agree(c)) ++disagree;
    }
    EXPECT_EQ(disagree, 0);
}

// The rule for lone values without branches gives the rule's verdicts for every quantity, at
// its edges and over random values (rounded to single precision, as the samples are).
TEST(StreamSummary, ContradictsWithoutBranchesAgrees) {
    std::uint64_t state = 99;
    const auto uniform = [&state](double low, double high) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return low + (high - low) * static_cast<double>(state >> 11U) * 0x1p-53;
    };
    int disagree = 0;
    for (const session::QuantityLimits& limits : session::PlausibilityLimits()) {
        if (!limits.checked) continue;
        const double step = limits.step;
        const double edges[][3] = {{0, 0, 0},           {step, 0, 0}, {step * 1.0001, 0, 0},
                                   {3 * step, 0, step}, {1, 1, 1},    {-step * 4, 0, 0}};
        for (const auto& e : edges) {
            if (session::RejectionCounter::ContradictsWithoutBranches(limits, e[0], e[1], e[2]) !=
                session::detail::Contradicts(limits, e[0], e[1], e[2])) {
                ++disagree;
            }
        }
        const double span = std::max(4.0 * step, 1.0);
        for (int i = 0; i < 20000; ++i) {
            const auto a = static_cast<float>(uniform(limits.min, limits.max));
            const auto b = static_cast<float>(i % 3 == 0 ? a : a + uniform(-span, span) / 4.0);
            const auto v = static_cast<float>(a + uniform(-span, span));
            if (session::RejectionCounter::ContradictsWithoutBranches(limits, v, a, b) !=
                session::detail::Contradicts(limits, v, a, b)) {
                ++disagree;
            }
        }
    }
    EXPECT_EQ(disagree, 0);
}

// The growing array keeps its values across every kind of growth (small blocks, the move to
// mapped pages, remapping), through copies and moves, and after clear().
TEST(StreamSummary, GrowingArrayKeepsItsValues) {
    session::GrowingArray<std::uint64_t> a;
    const std::uint64_t n = 3'000'000;  // 24 MB: well past the first mapped block
    for (std::uint64_t i = 0; i < n; ++i) a.push_back(i * 7919);
    const auto holds = [](const session::GrowingArray<std::uint64_t>& array, std::uint64_t count) {
        if (array.size() != count) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (array[i] != i * 7919) return false;
        }
        return true;
    };
    EXPECT_TRUE(holds(a, n));
    session::GrowingArray<std::uint64_t> copy(a);
    session::GrowingArray<std::uint64_t> moved(std::move(a));
    EXPECT_TRUE(holds(copy, n));
    EXPECT_TRUE(holds(moved, n));
    copy = moved;  // over a mapped block
    EXPECT_TRUE(holds(copy, n));
    moved.clear();
    EXPECT_TRUE(moved.empty());
    for (std::uint64_t i = 0; i < 100; ++i) moved.push_back(i * 7919);
    EXPECT_TRUE(holds(moved, 100));
    // Elements whose size does not divide the block: the block's own size is what is remapped.
    session::GrowingArray<session::StateRun> runs;
    for (std::uint64_t i = 0; i < 500'000; ++i) runs.push_back({i, i + 1, static_cast<int>(i % 2)});
    bool same = runs.size() == 500'000;
    for (std::uint64_t i = 0; i < runs.size() && same; ++i) {
        const session::StateRun r = runs[i];
        same = r.first == i && r.length == i + 1 && r.state == static_cast<int>(i % 2);
    }
    EXPECT_TRUE(same);
}

}  // namespace
