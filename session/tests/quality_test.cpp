// SPDX-License-Identifier: GPL-3.0-or-later
// Data-quality marks: bins of skipped bytes and rejected samples over time, where a session's
// skipped bytes lie, and a readout held over a rejected sample.

#include <gtest/gtest.h>

#include <vector>

#include "session/quality.h"
#include "session/session.h"
#include "session/tests/teststream.h"

namespace {

using session::QualityEvent;
using session::QualityMark;

// Runs each case through one QualityMarks call and compares the marks in order, so a mark that is
// missing, extra or out of time order fails.
TEST(QualityMarks, BinsOfSkippedBytesAndRejectedSamples) {
    struct Case {
        const char* name;
        std::vector<QualityEvent> skipped;
        std::vector<QualityEvent> rejected;
        // The view takes in t0 but not t1, and is cut into bins of equal width, (t1 - t0) / bins.
        // With t0 equal to t1, or no bins, no marks are expected.
        double t0, t1;
        int bins;
        std::vector<QualityMark> marks;
    };
    // From 0 to 10 in 5 bins, each is 2 wide: 3 bytes at 0.1 and 4 at 0.2 sum to 7 in the first. A
    // sample at 4.0 lies on an edge and counts in the bin that starts there, 4 to 6.
    const Case cases[] = {
        {"nothing bad", {}, {}, 0.0, 10.0, 5, {}},
        {"one of each in one bin", {{1.0, 7}}, {{1.5, 1}}, 0.0, 10.0, 5, {{0.0, 2.0, 7, 1}}},
        {"summed within a bin, empty bins left out",
         {{0.1, 3}, {0.2, 4}, {9.9, 1}},
         {{4.0, 1}, {5.9, 1}},
         0.0,
         10.0,
         5,
         {{0.0, 2.0, 7, 0}, {4.0, 6.0, 0, 2}, {8.0, 10.0, 1, 0}}},
        {"outside the view left out, the view's start in",
         {{1.0, 5}, {2.0, 6}, {4.0, 9}},
         {{1.99, 1}, {4.0, 1}},
         2.0,
         4.0,
         2,
         {{2.0, 3.0, 6, 0}}},
        {"an empty view", {{1.0, 5}}, {}, 3.0, 3.0, 4, {}},
        {"no bins", {{1.0, 5}}, {}, 0.0, 3.0, 0, {}},
    };
    for (const Case& c : cases) {
        const std::vector<QualityMark> got =
            session::QualityMarks(c.skipped, c.rejected, c.t0, c.t1, c.bins);
        // Ends the test on a size mismatch, since the loop below indexes c.marks by got's size.
        ASSERT_EQ(got.size(), c.marks.size()) << c.name;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_DOUBLE_EQ(got[k].start, c.marks[k].start) << c.name << " " << k;
            EXPECT_DOUBLE_EQ(got[k].end, c.marks[k].end) << c.name << " " << k;
            EXPECT_EQ(got[k].skippedBytes, c.marks[k].skippedBytes) << c.name << " " << k;
            EXPECT_EQ(got[k].rejectedSamples, c.marks[k].rejectedSamples) << c.name << " " << k;
        }
    }
}

// Channel 1 at 1 V every 100 bytes with a lone 20 V between, and 5 bytes of noise before the
// message at 1200.
TEST(QualityMarks, ASessionsSkippedBytesAndValuesHeldOverRejectedSamples) {
    sessiontest::StreamWriter w;
    for (std::uint64_t k = 0; k < 20; ++k) {
        // The noise goes in before message 12 so that offsets keep rising: 1195 plus 5 bytes ends
        // right at 1200.
        if (k == 12) w.at(1195, live::ByteVector(5, 0xEE));
        w.analogue(k * 100, 1, k == 10 ? 20.0 : 1.0);
    }
    session::SessionBuilder builder;
    builder.feed(w.bytes());
    const session::Session s = builder.finish(115200);
    const auto channel = live::Quantity::Channel1;
    const session::SeriesView series = s.series(channel);
    // The rejected message 10 is not in the series, so later indices shift by one: time[9] is
    // message 9, time[10] is message 11 and time[11] is message 12.
    ASSERT_EQ(series.size(), 19U);
    ASSERT_EQ(s.rejected().size(), 1U);
    const double rejectedAt = s.rejected()[0].time;

    ASSERT_EQ(s.stats().bytesSkipped, 5U);
    ASSERT_EQ(s.skipped().size(), 1U);
    EXPECT_EQ(s.skipped()[0].bytes, 5U);
    EXPECT_DOUBLE_EQ(s.skipped()[0].time, series.time[11]);  // the message after the noise

    // The view's end is exclusive; the extra 1e-9 would keep in an event at exactly the session's
    // duration.
    const auto marks = session::QualityMarks(session::SkippedEvents(s), session::RejectedEvents(s),
                                             0.0, s.duration() + 1e-9, 1);
    ASSERT_EQ(marks.size(), 1U);
    EXPECT_EQ(marks[0].skippedBytes, 5U);
    EXPECT_EQ(marks[0].rejectedSamples, 1U);

    // The hold runs from the rejected sample's time, inclusive, to the next accepted sample,
    // exclusive.
    EXPECT_FALSE(session::HeldOverRejected(s, channel, series.time[9]));
    EXPECT_FALSE(session::HeldOverRejected(s, channel, rejectedAt - 1e-6));
    EXPECT_TRUE(session::HeldOverRejected(s, channel, rejectedAt));
    EXPECT_TRUE(session::HeldOverRejected(s, channel, series.time[10] - 1e-6));
    EXPECT_FALSE(session::HeldOverRejected(s, channel, series.time[10]));
    // A rejected sample marks its own channel only, and before the first sample there is no value
    // to hold.
    EXPECT_FALSE(session::HeldOverRejected(s, live::Quantity::Speed, rejectedAt));
    EXPECT_FALSE(session::HeldOverRejected(s, channel, -1.0));
}

}  // namespace
