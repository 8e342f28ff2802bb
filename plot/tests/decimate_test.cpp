// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/decimate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace plot {
namespace {

// Checks the reduction of a time series to per-column extremes, and the min/max pyramid that
// speeds it up, against slower ways of getting the same answer. Small tables fix the column rules
// by hand; seeded random series then compare pyramid ranges with a plain scan and column edges
// with a direct search. Without a pyramid the edges are exact, while with one over many samples
// they may move slightly, so the last test bounds that shift instead of asking for equality.
TEST(Decimate, ColumnsOfSmallSeries) {
    // t = 0..9 s, one sample a second.
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<double> v{5, 1, 7, 3, 3, 9, -2, 4, 4, 0};
    // Sample indices are half-open. For the first of two halves, samples 0 to 4 hold 5, 1, 7, 3,
    // 3: least 1, greatest 7, first 5, last 3.
    struct Expected {
        std::size_t begin, end;
        double min, max, first, last;
    };
    struct Case {
        const char* what;
        double t0, t1;
        int columns;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"one column over everything", 0, 10, 1, {{0, 10, -2, 9, 5, 0}}},
        {"two halves", 0, 10, 2, {{0, 5, 1, 7, 5, 3}, {5, 10, -2, 9, 9, 0}}},
        // A sample on a column edge belongs to the column it starts.
        {"edges on samples", 2, 6, 2, {{2, 4, 3, 7, 7, 3}, {4, 6, 3, 9, 3, 9}}},
        {"range before the data", -5, -1, 2, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
        {"range after the data", 10, 20, 1, {{10, 10, 0, 0, 0, 0}}},
        {"more columns than samples",
         0,
         2,
         4,
         {{0, 1, 5, 5, 5, 5}, {1, 1, 0, 0, 0, 0}, {1, 2, 1, 1, 1, 1}, {2, 2, 0, 0, 0, 0}}},
    };
    const MinMaxPyramid<double> pyramid(v);
    for (const auto& c : cases) {
        // Each case runs without and with the pyramid, and both must give the same table: a series
        // this small gets no shifted edges. The cast gives both list entries one type.
        for (const auto* p : {static_cast<const MinMaxPyramid<double>*>(nullptr), &pyramid}) {
            SCOPED_TRACE(std::string(c.what) + (p ? " (pyramid)" : " (plain)"));
            const auto columns = DecimateColumns<double>(t, v, c.t0, c.t1, c.columns, p);
            ASSERT_EQ(columns.size(), c.expected.size());
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const auto& e = c.expected[i];
                EXPECT_EQ(columns[i].begin, e.begin) << "column " << i;
                EXPECT_EQ(columns[i].end, e.end) << "column " << i;
                // An empty column has no extremes, first or last, so the zeros in its table row
                // are not compared. Its begin and end still are: a range after the data gives 10
                // and 10.
                if (columns[i].empty()) {
                    EXPECT_TRUE(columns[i].range.empty()) << "column " << i;
                    continue;
                }
                EXPECT_EQ(columns[i].range.min, e.min) << "column " << i;
                EXPECT_EQ(columns[i].range.max, e.max) << "column " << i;
                EXPECT_EQ(columns[i].first, e.first) << "column " << i;
                EXPECT_EQ(columns[i].last, e.last) << "column " << i;
            }
        }
    }
}

// No columns, a range of zero length, a reversed range and a NaN bound each give an empty result.
// An empty series is different: it still gets its columns, each without samples.
TEST(Decimate, DegenerateRequestsGiveNoColumns) {
    const std::vector<double> t{0, 1};
    const std::vector<double> v{0, 1};
    EXPECT_TRUE(DecimateColumns<double>(t, v, 0, 1, 0).empty());
    EXPECT_TRUE(DecimateColumns<double>(t, v, 1, 1, 10).empty());
    EXPECT_TRUE(DecimateColumns<double>(t, v, 2, 1, 10).empty());
    EXPECT_TRUE(DecimateColumns<double>(t, v, 0, NAN, 10).empty());
    // Empty series and times longer than values (only the common length counts).
    EXPECT_TRUE(DecimateColumns<double>({}, {}, 0, 1, 3)[1].empty());
    // The range [0, 2) covers both times, but only sample 0 has a value, so the column ends at 1.
    const std::vector<double> shortValues{4};
    const auto columns = DecimateColumns<double>(t, shortValues, 0, 2, 1);
    EXPECT_EQ(columns[0].end, 1u);
    EXPECT_EQ(columns[0].range.max, 4.0);
}

TEST(Decimate, MissingValuesAreSkippedInExtremes) {
    const std::vector<double> t{0, 1, 2, 3};
    const std::vector<float> v{NAN, 2.0f, NAN, -1.0f};
    const auto columns = DecimateColumns<float>(t, v, 0, 4, 1);
    EXPECT_EQ(columns[0].range.min, -1.0);
    EXPECT_EQ(columns[0].range.max, 2.0);
}

// The pyramid must give exactly what reading every sample gives, for any range and for a
// pyramid grown by appends as for one built at once.
template <class V>
void CheckPyramidAgainstPlainScan(std::uint32_t seed) {
    // A fixed seed makes a failing range reproducible.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const std::size_t n = 100000;
    std::vector<V> values(n);
    double walk = 0.0;
    for (auto& value : values) value = static_cast<V>(walk += noise(random));
    values[77777] = static_cast<V>(1e6);  // a lone spike that must never be lost
    // Overwritten after the walk is complete, so the NaN run does not spread into later values. It
    // is long enough for some ranges to fall wholly inside it and have no extremes.
    for (std::size_t i = 40000; i < 40300; ++i) values[i] = static_cast<V>(NAN);  // missing

    MinMaxPyramid<V> grown;
    std::uniform_int_distribution<std::size_t> chunk(1, 5000);
    for (std::size_t size = 0; size < n;) {
        size = std::min(n, size + chunk(random));
        // Each call passes the whole series so far, not just the new chunk; the random sizes make
        // the appends end at uneven places.
        grown.extend(std::span<const V>(values).first(size));
    }
    const MinMaxPyramid<V> built{std::span<const V>(values)};
    EXPECT_EQ(grown.size(), n);
    // The pyramid may take at most a quarter of the values' own memory: 200,000 bytes for 100,000
    // doubles.
    EXPECT_LE(built.memoryBytes(), n * sizeof(V) / 4);

    // n itself can be drawn, so ranges may reach the end of the series or be empty there.
    std::uniform_int_distribution<std::size_t> index(0, n);
    for (int k = 0; k < 3000; ++k) {
        std::size_t i0 = index(random);
        // Every third range is at most 39 samples long, and sometimes empty (k = 120 gives 0); two
        // random ends would seldom come that close.
        std::size_t i1 = k % 3 == 0 ? std::min(n, i0 + static_cast<std::size_t>(k % 40))
                                    : index(random);  // short ranges too
        if (i1 < i0) std::swap(i0, i1);
        MinMax plain;
        for (std::size_t i = i0; i < i1; ++i) plain.add(static_cast<double>(values[i]));
        for (const MinMaxPyramid<V>* pyramid : {&std::as_const(grown), &built}) {
            const MinMax fast = pyramid->range(values, i0, i1);
            ASSERT_EQ(fast.empty(), plain.empty()) << i0 << ".." << i1;
            // With no values to compare, min and max mean nothing; agreeing that the range is
            // empty is enough.
            if (plain.empty()) continue;
            ASSERT_EQ(fast.min, plain.min) << i0 << ".." << i1;
            ASSERT_EQ(fast.max, plain.max) << i0 << ".." << i1;
        }
        // Read from any one level, the part-buckets at the ends refined below it: still exact.
        for (int level = -1;
             level <= static_cast<int>(std::bit_width(n)) - MinMaxPyramid<V>::kBaseShift; ++level) {
            const MinMax fast = built.range(values, i0, i1, level);
            ASSERT_EQ(fast.empty(), plain.empty()) << i0 << ".." << i1 << " level " << level;
            if (plain.empty()) continue;
            ASSERT_EQ(fast.min, plain.min) << i0 << ".." << i1 << " level " << level;
            ASSERT_EQ(fast.max, plain.max) << i0 << ".." << i1 << " level " << level;
        }
    }
}

// Both value types are run, as the pyramid is a template and the plots hold doubles or floats.
TEST(Decimate, PyramidMatchesPlainScan) {
    CheckPyramidAgainstPlainScan<double>(1);
    CheckPyramidAgainstPlainScan<float>(2);
}

TEST(Decimate, ColumnEdgesOfIrregularTimes) {
    // Bursts, gaps, repeated times: every column must hold exactly the samples in its interval.
    std::mt19937 random(3);
    // A rate of 50 makes the usual gap 0.02 s on average, tiny beside the 30 s pauses, so some
    // columns are crowded and others empty.
    std::exponential_distribution<double> gap(50.0);
    std::vector<double> t;
    double now = 0.0;
    for (int i = 0; i < 20000; ++i) {
        // This also holds for i = 0, so the data starts at 30 s and the views from -5 and 0 open
        // on empty time.
        if (i % 997 == 0) now += 30.0;       // a long gap
        if (i % 5 != 0) now += gap(random);  // every fifth sample repeats a time
        t.push_back(now);
    }
    const std::vector<double> v(t.size(), 1.0);
    for (const int columns : {1, 7, 640, 5000}) {
        for (const double t0 : {-5.0, 0.0, t[1234], now / 3}) {
            // Odd column counts span the whole length of the data, even ones a quarter of it.
            // Starting at t[1234] puts the left edge exactly on a sample.
            const double t1 = t0 + now / (columns % 2 ? 1.0 : 4.0);
            SCOPED_TRACE(testing::Message() << columns << " columns from " << t0);
            const auto out = DecimateColumns<double>(t, v, t0, t1, columns);
            ASSERT_EQ(out.size(), static_cast<std::size_t>(columns));
            const double width = (t1 - t0) / columns;
            for (int c = 0; c < columns; ++c) {
                // The last edge is t1 itself, since adding up column widths could round to a
                // slightly different time and move a sample across it.
                const double right = c + 1 == columns ? t1 : t0 + (c + 1) * width;
                ASSERT_EQ(out[static_cast<std::size_t>(c)].end, FirstAtOrAfter(t, right)) << c;
                if (c == 0) {
                    ASSERT_EQ(out[0].begin, FirstAtOrAfter(t, t0));
                }
            }
        }
    }
}

TEST(Decimate, PyramidSeesValuesAppendedAfterItWasBuilt) {
    // A pyramid behind its series reads the newer samples directly.
    std::vector<double> values(1000, 0.0);
    const MinMaxPyramid<double> pyramid(values);
    values.push_back(50.0);
    // The 50 lies at index 1000, past the 1000 samples the pyramid was built from, so it can only
    // come from the series passed in.
    EXPECT_EQ(pyramid.range(values, 0, values.size()).max, 50.0);
    // A series replaced by a shorter one rebuilds.
    MinMaxPyramid<double> shrinking(values);
    const std::vector<double> other(20, -3.0);
    // From 1001 values down to 20: the greatest must be -3, with no 0 or 50 left over from the old
    // series.
    shrinking.extend(other);
    EXPECT_EQ(shrinking.size(), 20u);
    EXPECT_EQ(shrinking.range(other, 0, 20).max, -3.0);
}

TEST(Decimate, SearchAndValueAt) {
    const std::vector<double> t{1.0, 2.0, 2.0, 3.5};
    const std::vector<double> v{10, 20, 21, 35};
    struct Case {
        double time;
        std::size_t firstAtOrAfter;
        bool has;
        double value;  // the last sample at or before: 2.0 has two samples, the later counts
    } const cases[] = {
        {0.0, 0, false, 0},  {1.0, 0, true, 10}, {1.5, 1, true, 10}, {2.0, 1, true, 21},
        {3.49, 3, true, 21}, {3.5, 3, true, 35}, {99, 4, true, 35},
    };
    // At a repeated time the two functions differ: for 2.0 the search gives index 1, the first of
    // the pair, while the value is 21, from index 2. Past the end the search gives 4, the size,
    // and the last value holds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(FirstAtOrAfter(t, c.time), c.firstAtOrAfter);
        double value = 0.0;
        EXPECT_EQ(ValueAt<double>(t, v, c.time, value), c.has);
        if (c.has) {
            EXPECT_EQ(value, c.value);
        }
    }
    double value = 0.0;
    EXPECT_FALSE(ValueAt<double>({}, {}, 1.0, value));
}

TEST(Decimate, WideColumnsMoveEdgesByAtMostAThirtySecondOfAColumn) {
    // Over many samples a column's inner edges snap to pyramid bucket bounds: each edge moves by
    // at most half a bucket of at most a sixteenth of the column, and every column still holds
    // the exact extremes, first and last of the samples it then covers.
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    const std::size_t n = 200000;
    std::vector<double> t(n);
    std::vector<float> v(n);
    double walk = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Even spacing of 0.01 s over 2000 s makes column sizes easy to work out: 50 columns over
        // everything hold about 4000 samples each.
        t[i] = static_cast<double>(i) * 0.01;
        v[i] = static_cast<float>(walk += noise(random));
    }
    const MinMaxPyramid<float> pyramid{std::span<const float>(v)};
    struct Case {
        double t0, t1;
        int columns;
    };
    bool anyMoved = false;  // else the bound shows nothing
    // The views differ in column size, from about 28,571 samples down to 200, and one reaches past
    // the data on both sides.
    for (const Case c : {Case{0, 2000, 50}, Case{0, 2000, 7}, Case{123.4, 1876.5, 300},
                         Case{-50, 2100, 64}, Case{0, 20, 10}}) {
        SCOPED_TRACE(c.columns);
        const auto exact = DecimateColumns<float>(t, v, c.t0, c.t1, c.columns);
        const auto snapped = DecimateColumns<float>(t, v, c.t0, c.t1, c.columns, &pyramid);
        ASSERT_EQ(snapped.size(), exact.size());
        // Only inner edges may snap; the outer ones must stay, or samples at the ends of the view
        // would be lost or added.
        EXPECT_EQ(snapped.front().begin, exact.front().begin);
        EXPECT_EQ(snapped.back().end, exact.back().end);
        for (std::size_t i = 0; i < exact.size(); ++i) {
            const auto& e = exact[i];
            const auto& s = snapped[i];
            // Indices are unsigned, so the smaller is taken from the larger to keep the difference
            // from wrapping.
            const auto moved = s.end > e.end ? s.end - e.end : e.end - s.end;
            // Multiplying avoids the rounding of a division: a column of 4000 samples lets its
            // edge move by 125, one of 200 by 6, and an empty one not at all.
            EXPECT_LE(moved * 32, e.end - e.begin) << "column " << i;
            anyMoved = anyMoved || moved > 0;
            if (i + 1 < exact.size()) {
                // Neighbours must share the moved edge, so that no sample is counted twice or
                // falls between columns.
                EXPECT_EQ(snapped[i + 1].begin, s.end);
            }
            if (s.empty()) continue;
            // The scan covers the snapped bounds, not the exact ones: a column must be right for
            // the samples it says it holds.
            const MinMax scan = ScanMinMax<float>(v, s.begin, s.end);
            EXPECT_EQ(s.range.min, scan.min) << "column " << i;
            EXPECT_EQ(s.range.max, scan.max) << "column " << i;
            EXPECT_EQ(s.first, v[s.begin]);
            EXPECT_EQ(s.last, v[s.end - 1]);
        }
    }
    EXPECT_TRUE(anyMoved);
}

}  // namespace
}  // namespace plot
