// SPDX-License-Identifier: GPL-3.0-or-later
// A gap in the data is not data: whatever the read times, the line speed or the time pulse's
// edges claim, the session's times, its summary and its wide table stay bounded by what the
// input holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "session/capture.h"
#include "session/export.h"
#include "session/session.h"
#include "session/streamsummary.h"
#include "teststream.h"
#include "testsupport/memorysink.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kCentury = 36525LL * 86400 * 1000000;  // microseconds

// A raw stream: an analogue message every `spacing` bytes from `from` to `to`.
void analogues(sessiontest::StreamWriter& w, std::uint64_t from, std::uint64_t to,
               std::uint64_t spacing) {
    for (std::uint64_t at = from; at < to; at += spacing) w.analogue(at, 1, 2.5);
}

// A capture of `stream` in reads of `piece` bytes, the read times from `readTime(k)`.
template <typename ReadTime>
Bytes capture(const live::ByteVector& stream, std::size_t piece, std::uint32_t bitsPerSecond,
              ReadTime&& readTime) {
    session::testing::MemorySink sink;
    session::CaptureWriter writer(sink);
    EXPECT_TRUE(writer.start({0, bitsPerSecond, "/dev/ttyUSB0"}));
    for (std::size_t at = 0, k = 0; at < stream.size(); at += piece, ++k) {
        const std::size_t n = std::min(piece, stream.size() - at);
        EXPECT_TRUE(writer.appendAt(readTime(k), live::ByteSpan(stream).subspan(at, n)));
    }
    return sink.data;
}

struct Case {
    const char* name;
    Bytes file;
    session::TimeSource source;
    double most;            // seconds the session may last at most
    std::uint64_t cut;      // stretches the time base cuts
    std::uint64_t maxRows;  // of the wide table at 50 rows a second
};

std::vector<Case> cases() {
    std::vector<Case> out;
    {
        // 1 KB of reads 10 ms apart, then the read times jump a century.
        sessiontest::StreamWriter w;
        analogues(w, 0, 1000, 20);
        const live::ByteVector& s = w.bytes();
        out.push_back({"read times jump a century",
                       capture(s, 50, 115200,
                               [](std::size_t k) {
                                   return static_cast<std::int64_t>(k) * 10000 +
                                          (k >= 10 ? kCentury : 0);
                               }),
                       session::TimeSource::ReadTimes, 61.0, 1, 200});
    }
    {
        // Read times at 2^63 us and beyond: the largest time there is.
        sessiontest::StreamWriter w;
        analogues(w, 0, 1000, 20);
        const Bytes file = capture(w.bytes(), 50, 115200, [](std::size_t k) {
            return k < 10 ? static_cast<std::int64_t>(k) * 10000 : INT64_MAX;
        });
        out.push_back({"read times at the end of the range", file, session::TimeSource::ReadTimes,
                       61.0, 1, 200});
    }
    {
        // 1.5 KB whose header says 1 bit/s, all read at one moment: the line speed.
        sessiontest::StreamWriter w;
        analogues(w, 0, 1500, 20);
        out.push_back({"a header speed of 1 bit/s",
                       capture(w.bytes(), 100, 1, [](std::size_t) { return std::int64_t{0}; }),
                       session::TimeSource::LineSpeed, 1.0, 0, 100});
    }
    {
        // Time pulse edges 12 bytes apart, then a megabyte of messages without an edge, then
        // an edge: not 83,000 lost seconds.
        sessiontest::StreamWriter w;
        for (std::uint64_t k = 0; k < 3; ++k) {
            w.pulse(12 * k, true);
            w.pulse(12 * k + 6, false);
        }
        analogues(w, 100, 1000000, 100);
        w.pulse(1000000, true);
        out.push_back({"a gap between time pulse edges", Bytes(w.bytes().begin(), w.bytes().end()),
                       session::TimeSource::TimePulse, 95.0, 1, 95 * 50});
    }
    {
        // The same megabyte after the last edge: not extrapolated at 12 bytes a second.
        sessiontest::StreamWriter w;
        for (std::uint64_t k = 0; k < 3; ++k) {
            w.pulse(12 * k, true);
            w.pulse(12 * k + 6, false);
        }
        analogues(w, 100, 1000000, 100);
        out.push_back({"a megabyte after the last edge", Bytes(w.bytes().begin(), w.bytes().end()),
                       session::TimeSource::TimePulse, 95.0, 1, 95 * 50});
    }
    {
        // A quiet line of 30 s between reads: kept, a gap of the wide table.
        sessiontest::StreamWriter w;
        analogues(w, 0, 1000, 20);
        out.push_back({"a quiet line of 30 s",
                       capture(w.bytes(), 50, 115200,
                               [](std::size_t k) {
                                   return static_cast<std::int64_t>(k) * 10000 +
                                          (k >= 10 ? 30000000 : 0);
                               }),
                       session::TimeSource::ReadTimes, 31.0, 0, 200});
    }
    return out;
}

// Takes text up to a limit, then refuses: a table that would not end fails the test instead.
class LimitedSink final : public session::TextSink {
  public:
    explicit LimitedSink(std::size_t limit) : m_limit(limit) {}
    bool write(std::string_view text) override {
        m_size += text.size();
        return m_size <= m_limit;
    }
    [[nodiscard]] std::string errorText() const override { return "more than the limit"; }

  private:
    std::size_t m_limit;
    std::size_t m_size = 0;
};

session::Session load(const Bytes& file, std::size_t piece) {
    session::SessionBuilder builder(file.size());
    for (std::size_t at = 0; at < file.size(); at += piece) {
        builder.feed(session::ByteSpan(file).subspan(at, std::min(piece, file.size() - at)));
    }
    return builder.finish();
}

session::StreamSummary summarise(const Bytes& file) {
    session::StreamSummary summary;
    session::CaptureParser parser;
    const auto onRecord = [&](std::int64_t micros, session::ByteSpan bytes) {
        summary.feed(micros, bytes, parser.info().header.bitsPerSecond);
    };
    parser.feed(file, onRecord);
    parser.finish(onRecord);
    summary.finish(parser.info().header.bitsPerSecond);
    return summary;
}

TEST(Gaps, TimesSummaryAndWideTableAreBoundedByTheInput) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const session::Session s = load(c.file, 4096);
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.timeSource(), c.source);
        EXPECT_GT(s.duration(), 0.0);
        EXPECT_LE(s.duration(), c.most);
        EXPECT_EQ(s.stretchesCut(), c.cut);

        const session::StreamSummary summary = summarise(c.file);
        EXPECT_EQ(summary.timeSource(), c.source);
        EXPECT_NEAR(summary.durationSeconds(), s.duration(), 1e-9);
        EXPECT_EQ(summary.stretchesCut(), c.cut);
        EXPECT_EQ(summary.report().find("left out") != std::string::npos, c.cut > 0)
            << summary.report();

        LimitedSink sink(c.maxRows * 400);
        const session::ExportResult rows = session::WriteWideCsv(s, {}, sink);
        ASSERT_TRUE(rows.ok) << rows.error;
        EXPECT_LE(rows.rows, c.maxRows);
    }
}

// A stretch without values is one row holding only the time and the lap; the rows go on at the
// first step at or after the next value, and the values before the gap are held up to a second.
TEST(Gaps, TheWideTableMarksAGapWithOneRow) {
    // The pulse rises every 1000 bytes: a message at offset o is at o / 1000 s. Channel 1 at
    // 0.5 s (1 V) and 1.5 s (1.2 V), then nothing until 10.5 s (1.2 V); the time pulse's
    // messages are no column of this table.
    sessiontest::StreamWriter w;
    for (std::uint64_t second = 0; second <= 11; ++second) {
        w.pulse(second * 1000, true);
        w.pulse(second * 1000 + 3, false);
        if (second <= 1 || second == 10) {
            w.analogue(second * 1000 + 500, 1, second == 0 ? 1.0 : 1.2);
        }
    }
    session::SessionBuilder builder;
    builder.feed(w.bytes());
    const session::Session s = builder.finish();
    session::WideOptions options;
    options.rate = 4.0;
    options.columns = {live::Quantity::Channel1};
    session::StringTextSink sink;
    const auto result = session::WriteWideCsv(s, options, sink);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(sink.text(),
              "Time [s],Lap,Channel 1 [V]\n"
              "0.000,0,\n"
              "0.250,0,\n"
              "0.500,0,1\n"
              "0.750,0,1\n"
              "1.000,0,1\n"
              "1.250,0,1\n"
              "1.500,0,1.2\n"
              "1.750,0,1.2\n"
              "2.000,0,1.2\n"
              "2.250,0,1.2\n"
              "2.500,0,1.2\n"
              "2.750,0,\n"
              "10.500,0,1.2\n"
              "10.750,0,1.2\n"
              "11.000,0,1.2\n");
}

}  // namespace
