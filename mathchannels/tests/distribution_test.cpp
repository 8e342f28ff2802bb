// SPDX-License-Identifier: GPL-3.0-or-later
// Time-share histograms and XY points, on series whose shares are known by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "mathchannels/distribution.h"
#include "mathchannels/tests/fixtures.h"

namespace {

using mathchannels::testing::Owned;

TEST(Histogram, TimeSharesByHand) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        Owned series;
        double start, end, width;
        double origin;
        std::vector<double> percent;
    } cases[] = {
        // 0.5 held 1 s + 1 s, 1.5 held 2 s.
        {"held values", {{0, 1, 3}, {0.5, 1.5, 0.5}}, 0, 4, 1, 0, {50, 50}},
        // Fast samples of one value weigh no more than a slow sample of another.
        {"rates",
         {{0, 0.1, 0.2, 0.3, 0.4, 0.5, 1}, {3, 3, 3, 3, 3, 3, 7}},
         0,
         2,
         2,
         2,
         {50, 0, 50}},
        // A NaN holds no time: shares of the time with a value.
        {"gap", {{0, 1, 2}, {1, nan, 2}}, 0, 3, 1, 1, {50, 50}},
        // Range from inside a sample: the value held at the start counts from there.
        {"range", {{0, 2, 4}, {-0.5, 0.25, 9}}, 1, 3, 0.5, -0.5, {50, 50}},
        {"negative bins", {{0, 1}, {-1.5, -0.1}}, 0, 2, 1, -2, {50, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto h = mathchannels::TimeShareHistogram(c.series.view(), c.start, c.end, c.width);
        EXPECT_DOUBLE_EQ(h.origin, c.origin);
        ASSERT_EQ(h.percent.size(), c.percent.size());
        for (std::size_t i = 0; i < h.percent.size(); ++i) {
            EXPECT_NEAR(h.percent[i], c.percent[i], 1e-9) << "bin " << i;
        }
    }
    EXPECT_TRUE(mathchannels::TimeShareHistogram(Owned{}.view(), 0, 1, 1).percent.empty());
    const Owned allNaN{{0, 1}, {nan, nan}};
    EXPECT_TRUE(mathchannels::TimeShareHistogram(allNaN.view(), 0, 2, 1).percent.empty());
}

TEST(Histogram, SharesOfASessionAddUpTo100) {
    const session::Session s = mathchannels::testing::SimulatedSession(120);
    for (const live::Quantity q :
         {live::Quantity::Speed, live::Quantity::LateralAcceleration, live::Quantity::Channel1}) {
        const auto view = mathchannels::ViewOf(s.series(q));
        ASSERT_FALSE(view.empty());
        for (const double width : {0.0, 0.01, 1e-9}) {  // default, chosen, too narrow
            const auto h = mathchannels::TimeShareHistogram(view, 10, 100, width);
            ASSERT_FALSE(h.percent.empty());
            EXPECT_LE(h.bins(), mathchannels::kMaxBins);
            EXPECT_NEAR(std::accumulate(h.percent.begin(), h.percent.end(), 0.0), 100.0, 1e-9);
            EXPECT_NEAR(h.seconds, 90.0, 1e-9);
        }
    }
}

TEST(Histogram, DefaultWidthIsRound) {
    const Owned s{{0, 1, 2}, {0, 37, 3}};
    EXPECT_DOUBLE_EQ(mathchannels::DefaultBinWidth(s.view(), 0, 3), 1.0);  // 37 / 40 -> 1
    const Owned small{{0, 1}, {0, 0.3}};
    EXPECT_DOUBLE_EQ(mathchannels::DefaultBinWidth(small.view(), 0, 2), 0.01);  // 0.0075
    const Owned flat{{0, 1}, {4, 4}};
    EXPECT_DOUBLE_EQ(mathchannels::DefaultBinWidth(flat.view(), 0, 2), 1.0);
}

TEST(Xy, PointsAtTheUnionOfTimes) {
    const double nan = std::nan("");
    const Owned x{{0, 1, 2}, {10, 11, 12}};
    const Owned y{{0.5, 1.5}, {5, nan}};
    const Owned colour{{0, 2}, {100, 200}};
    const auto colourView = colour.view();
    const auto points = mathchannels::SampleXy(x.view(), y.view(), &colourView, 0, 1.9);
    // Times 0 (no y), 0.5, 1, 1.5 (y NaN): two points.
    EXPECT_EQ(points.x, (std::vector<double>{10, 11}));
    EXPECT_EQ(points.y, (std::vector<double>{5, 5}));
    EXPECT_EQ(points.colour, (std::vector<double>{100, 100}));
    const auto plain = mathchannels::SampleXy(x.view(), y.view(), nullptr, 0.75, 10);
    EXPECT_EQ(plain.x, std::vector<double>{11});
    EXPECT_TRUE(std::isnan(plain.colour[0]));
}

}  // namespace
