// SPDX-License-Identifier: GPL-3.0-or-later
// The summary's counts and duration over simulated streams.
#include <gtest/gtest.h>

#include <string>

#include "session/capture.h"
#include "sim/generator.h"
#include "session/streamsummary.h"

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

}  // namespace
