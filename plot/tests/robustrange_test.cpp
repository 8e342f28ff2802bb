// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/robustrange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// 1000 samples of a sine between -1 and 1, then `changes` applied: {index, value}.
std::vector<double> Sine(std::vector<std::pair<std::size_t, double>> changes,
                         std::size_t n = 1000) {
    std::vector<double> v(n);
    // A step of 0.05 puts some sample within 0.025 rad of each peak, so the sampled extremes are
    // at least cos(0.025), about 0.9997, in size, inside the 1e-3 tolerance of the checks.
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<double>(i) * 0.05);
    // Changes go in by index in list order, so an index must be below n and a later entry for the
    // same index wins.
    for (const auto& [i, value] : changes) v[i] = value;
    return v;
}

TEST(RobustRange, LeavesOutALoneOutlierButNotData) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::pair<std::size_t, double>> excursion;
    for (std::size_t i = 500; i < 550; ++i) excursion.push_back({i, 30.0});  // 5 %: data
    struct Case {
        const char* name;
        std::vector<double> values;
        double lo, hi;
        bool clipped;
    };
    const Case cases[] = {
        {"clean", Sine({}), -1.0, 1.0, false},
        {"a lone high outlier", Sine({{400, 1e7}}), -1.0, 1.0, true},
        {"a lone low outlier", Sine({{10, -67.0}}), -1.0, 1.0, true},
        {"one each side", Sine({{10, -5e6}, {900, 5e6}}), -1.0, 1.0, true},
        {"a real excursion stays", Sine(excursion), -1.0, 30.0, false},
        {"a real peak near the body stays", Sine({{300, 1.8}}), -1.0, 1.8, false},
        {"flat", std::vector<double>(200, 12.0), 12.0, 12.0, false},
        {"too few to judge", {1.0, 2.0, 1e9}, 1.0, 1e9, false},
        {"NaN left out", Sine({{5, nan}, {6, 1e7}}), -1.0, 1.0, true},
    };
    for (const Case& c : cases) {
        // The same vector serves as lows and highs: each sample is a column whose low and high are
        // equal.
        const plot::ValueRange r = plot::RobustRange(c.values, c.values);
        EXPECT_NEAR(r.lo, c.lo, 1e-3) << c.name;
        EXPECT_NEAR(r.hi, c.hi, 1e-3) << c.name;
        EXPECT_EQ(r.clipped, c.clipped) << c.name;
    }
    // A flat body has no spread to measure a distance by, yet a single 1e6 must still be left out.
    std::vector<double> flat(200, 12.0);
    flat[50] = 1e6;
    const plot::ValueRange r = plot::RobustRange(flat, flat);
    EXPECT_EQ(r.hi, 12.0);
    EXPECT_TRUE(r.clipped);
    // Empty input is allowed and counts as not clipped.
    EXPECT_FALSE(plot::RobustRange({}, {}).clipped);
}

TEST(RobustRange, ColumnsWithDifferentLowsAndHighs) {
    // Pixel columns of a noisy trace: each spans +-0.5 round 10; one column holds a spike.
    std::vector<double> lows(300, 9.5);
    std::vector<double> highs(300, 10.5);
    highs[120] = 4000.0;
    // The spike is in the highs alone, while the low of column 120 stays 9.5. Both expected limits
    // are exact in binary, so they are compared without a tolerance.
    const plot::ValueRange r = plot::RobustRange(lows, highs);
    EXPECT_EQ(r.lo, 9.5);
    EXPECT_EQ(r.hi, 10.5);
    EXPECT_TRUE(r.clipped);
}

}  // namespace
