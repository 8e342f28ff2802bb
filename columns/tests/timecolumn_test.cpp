// SPDX-License-Identifier: GPL-3.0-or-later
#include "columns/timecolumn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

using columns::TimeColumn;

// The column's searches answer as the standard algorithms do over the same times, also at runs
// of equal times and outside the times, and its iterators serve those algorithms.
void expectSearchesLikeSpan(const TimeColumn& column, const std::vector<double>& times) {
    // A failed ASSERT leaves only this helper, so the caller goes on. The sizes are compared first
    // because the loop below indexes the column up to times.size().
    ASSERT_EQ(column.size(), times.size());
    ASSERT_EQ(column.empty(), times.empty());
    for (std::size_t i = 0; i < times.size(); ++i) ASSERT_EQ(column[i], times[i]) << i;
    // The two far probes lie outside all the times used here, so the searches must answer 0 and
    // size(). For an empty column they are the only probes, and both answers are 0.
    std::vector<double> probes = {-1e300, 1e300};
    for (const double t : times) {
        probes.push_back(t);
        // The neighbouring doubles test both edges of a run. For {0.0, 0.1, 0.1, 0.1, 0.2, 7.0},
        // probing 0.1 gives lower 1 and upper 4, the double just below gives 1 for both, and the
        // one just above gives 4 for both.
        probes.push_back(std::nextafter(t, -1e300));
        probes.push_back(std::nextafter(t, 1e300));
    }
    for (const double p : probes) {
        const auto lower = std::lower_bound(times.begin(), times.end(), p) - times.begin();
        const auto upper = std::upper_bound(times.begin(), times.end(), p) - times.begin();
        ASSERT_EQ(column.lowerBound(p), static_cast<std::size_t>(lower)) << p;
        ASSERT_EQ(column.upperBound(p), static_cast<std::size_t>(upper)) << p;
        ASSERT_EQ(std::lower_bound(column.begin(), column.end(), p) - column.begin(), lower);
        ASSERT_EQ(std::ranges::upper_bound(column, p) - column.begin(), upper);
    }
    EXPECT_EQ(std::distance(column.begin(), column.end()),
              static_cast<std::ptrdiff_t>(times.size()));
    EXPECT_TRUE(std::equal(column.begin(), column.end(), times.begin(), times.end()));
}

TEST(TimeColumn, DenseTimesReadAndSearchAsASpan) {
    const std::vector<std::vector<double>> cases = {
        {}, {2.5}, {0.0, 0.0, 0.0}, {0.0, 0.1, 0.1, 0.1, 0.2, 7.0}, {-3.0, -1.0, 4.0, 4.0},
    };
    for (const std::vector<double>& times : cases) {
        SCOPED_TRACE(times.size());
        // The temporary column lives until the call returns, which the helper needs because its
        // iterators point into that column.
        expectSearchesLikeSpan(TimeColumn(times), times);
    }
}

TEST(TimeColumn, PrefixAndSharedStorage) {
    const std::vector<double> times = {0.0, 1.0, 2.0, 3.0};
    // A separate buffer with equal values: sameStorage compares pointers and size, not times.
    const std::vector<double> copy = times;
    const TimeColumn column(times);
    EXPECT_EQ(column.first(2).size(), 2U);
    EXPECT_EQ(column.first(2).back(), 1.0);
    // A prefix longer than the column is cut to its size, here min(9, 4) = 4.
    EXPECT_EQ(column.first(9).size(), 4U);
    EXPECT_EQ(column.first(2).upperBound(5.0), 2U);
    EXPECT_TRUE(column.sameStorage(TimeColumn(times)));
    EXPECT_FALSE(column.sameStorage(TimeColumn(copy)));  // equal times, other storage
    // The pointer is the same, but sizes 4 and 3 differ, and that alone makes the storage count as
    // different.
    EXPECT_FALSE(column.sameStorage(column.first(3)));
}

// Compact times: offsets of the cases below, read back on a time base of several segments, are
// the times the segment formula gives each offset, and search as those times do.
TEST(CompactTimes, TimesAreTheTimeBaseOfEachOffset) {
    // Anchors 1000 bytes apart, each one second; the second stretch is slower.
    const std::vector<std::pair<std::uint64_t, double>> anchors = {
        {100, 0.0}, {1100, 1.0}, {1600, 3.0}, {2600, 4.0}, {3600, 5.0}};
    auto scale = std::make_shared<columns::TimeScale>();
    // A default scale already holds the identity segment. Left in, it would be segment 0 and put
    // every segment one place off its bound.
    scale->segments.clear();
    for (std::size_t k = 0; k + 1 < anchors.size(); ++k) {
        scale->segments.push_back(columns::TimeSegment::Between(
            anchors[k].first, anchors[k].second, anchors[k + 1].first, anchors[k + 1].second));
        // Only inner anchors become bounds: 1100, 1600 and 2600 for four segments. Offsets before
        // 100 or after 3600 extend the first or last segment.
        if (k > 0) scale->bounds.push_back(anchors[k].first);
    }
    scale->shift = 0.125;
    const auto expected = [&](std::uint64_t offset) {
        // Finds the segment by a plain walk, independent of the searches under test, but keeps the
        // order of arithmetic of TimeSegment::at because the results are compared exactly. Offset
        // 1500 stops at k = 1: 1.0 + 400 * 2 / 500 - 0.125 = 2.475. An offset on an inner anchor
        // belongs to the later segment.
        std::size_t k = 0;
        while (k + 2 < anchors.size() && offset >= anchors[k + 1].first) ++k;
        const double a0 = static_cast<double>(anchors[k].first);
        const double span = static_cast<double>(anchors[k + 1].first) - a0;
        const double rise = anchors[k + 1].second - anchors[k].second;
        return anchors[k].second + (static_cast<double>(offset) - a0) * rise / span - 0.125;
    };
    struct Case {
        const char* what;
        std::vector<std::uint64_t> offsets;
    };
    const auto every = [](std::uint64_t from, std::uint64_t step, std::size_t n) {
        std::vector<std::uint64_t> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(from + i * step);
        return out;
    };
    std::vector<std::uint64_t> wide = every(0, 3, 70);  // 16-bit, then a block grows to 32
    // Sample 60 is 200060 from the block's first offset, so the 59 distances stored before it are
    // rewritten at 32 bits. Sample 64 opens a new block, which starts at 16 bits again.
    for (std::size_t i = 60; i < 70; ++i) wide[i] = 200000 + i;
    std::vector<std::uint64_t> widest = every(0, 1, 10);  // 16-bit, then 64-bit
    // This distance exceeds 32 bits, so the block goes from 16 to 64 bits in one step.
    widest.push_back(std::uint64_t{1} << 40);
    widest.push_back((std::uint64_t{1} << 40) + 1);
    std::vector<std::uint64_t> equal(130, 1500);  // one offset many times: equal times
    // The run fills two blocks and part of a third, so all three first times are equal. A search
    // for that time must still give 0 as lower and 130 as upper bound, the index of this last
    // sample.
    equal.push_back(1501);
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one sample", {700}},
        {"16-bit blocks across the segments", every(0, 7, 600)},
        {"a block spanning many segments", every(50, 97, 200)},
        {"16-bit distances that outgrow 16 bits", wide},
        {"64-bit distances", widest},
        {"equal times", equal},
        {"a block of exactly 64", every(1000, 1, 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Appended before the scale is known (as a load does) and after.
        columns::CompactTimes before;
        for (const std::uint64_t o : c.offsets) before.append(o);
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            ASSERT_EQ(before.offset(i), c.offsets[i]);
            ASSERT_EQ(before.column()[i], static_cast<double>(c.offsets[i]));  // identity
        }
        // The offsets stay as they are; the segments and first times of the blocks are computed
        // anew, and must match those that append works out in the other store.
        before.setScale(scale);
        columns::CompactTimes after;
        after.setScale(scale);
        for (const std::uint64_t o : c.offsets) after.append(o);
        std::vector<double> times;
        for (const std::uint64_t o : c.offsets) times.push_back(expected(o));
        for (const columns::CompactTimes* store : {&before, &after}) {
            for (std::size_t i = 0; i < times.size(); ++i) {
                ASSERT_EQ(store->column()[i], times[i]) << i;  // bit for bit
            }
            expectSearchesLikeSpan(store->column(), times);
            // The copy owns its own CompactData, so it gives equal times without sharing storage.
            const columns::CompactTimes copy = *store;
            EXPECT_TRUE(
                std::equal(copy.column().begin(), copy.column().end(), times.begin(), times.end()));
            EXPECT_FALSE(copy.column().sameStorage(store->column()) && !times.empty());
        }
        EXPECT_TRUE(before.column().sameStorage(before.column()));
        // Half the samples leave stored times beyond the prefix, which a search may reach but must
        // not return. In the equal-times case half is 65, and an upper bound found at 130 is cut
        // to 65.
        const std::size_t half = times.size() / 2;
        expectSearchesLikeSpan(
            after.column().first(half),
            std::vector<double>(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(half)));
    }
}

}  // namespace
