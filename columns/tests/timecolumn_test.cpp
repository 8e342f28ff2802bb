// SPDX-License-Identifier: GPL-3.0-or-later
#include "columns/timecolumn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using columns::TimeColumn;

// The column's searches answer as the standard algorithms do over the same times, also at runs
// of equal times and outside the times, and its iterators serve those algorithms.
void expectSearchesLikeSpan(const TimeColumn& column, const std::vector<double>& times) {
    ASSERT_EQ(column.size(), times.size());
    ASSERT_EQ(column.empty(), times.empty());
    for (std::size_t i = 0; i < times.size(); ++i) ASSERT_EQ(column[i], times[i]) << i;
    std::vector<double> probes = {-1e300, 1e300};
    for (const double t : times) {
        probes.push_back(t);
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
        expectSearchesLikeSpan(TimeColumn(times), times);
    }
}

TEST(TimeColumn, PrefixAndSharedStorage) {
    const std::vector<double> times = {0.0, 1.0, 2.0, 3.0};
    const std::vector<double> copy = times;
    const TimeColumn column(times);
    EXPECT_EQ(column.first(2).size(), 2U);
    EXPECT_EQ(column.first(2).back(), 1.0);
    EXPECT_EQ(column.first(9).size(), 4U);
    EXPECT_EQ(column.first(2).upperBound(5.0), 2U);
    EXPECT_TRUE(column.sameStorage(TimeColumn(times)));
    EXPECT_FALSE(column.sameStorage(TimeColumn(copy)));  // equal times, other storage
    EXPECT_FALSE(column.sameStorage(column.first(3)));
}

}  // namespace
