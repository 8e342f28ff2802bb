// SPDX-License-Identifier: GPL-3.0-or-later
// Track map geometry: the projection of the fixes, the nearest point against a search of every
// point, and the beacon marks on a circle.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engineering/trackmap.h"

namespace {

constexpr double kPi = std::numbers::pi;

engineering::TrackPath pathOf(std::vector<double> time, std::vector<double> x,
                              std::vector<double> y) {
    engineering::TrackPath path;
    path.time = std::move(time);
    path.x = std::move(x);
    path.y = std::move(y);
    for (std::size_t i = 0; i < path.size(); ++i) {
        path.minX = std::min(path.minX, path.x[i]);
        path.maxX = std::max(path.maxX, path.x[i]);
        path.minY = std::min(path.minY, path.y[i]);
        path.maxY = std::max(path.maxY, path.y[i]);
    }
    return path;
}

// Three laps of a 100 m circle with 2 m of noise, 10 fixes a second, 20 s a lap.
engineering::TrackPath noisyCircle() {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<double> t, x, y;
    for (int k = 0; k <= 600; ++k) {
        const double s = k / 10.0;
        t.push_back(s);
        x.push_back(100.0 * std::cos(2.0 * kPi * s / 20.0) + noise(random));
        y.push_back(100.0 * std::sin(2.0 * kPi * s / 20.0) + noise(random));
    }
    return pathOf(t, x, y);
}

std::ptrdiff_t bruteForce(const engineering::TrackPath& path, double x, double y,
                          const session::TimeRange& range) {
    std::ptrdiff_t best = -1;
    double bestSquared = INFINITY;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const double t = path.time[i];
        if (t < range.start || (range.endIncluded ? t > range.end : t >= range.end)) continue;
        const double d = (path.x[i] - x) * (path.x[i] - x) + (path.y[i] - y) * (path.y[i] - y);
        if (d < bestSquared) {
            bestSquared = d;
            best = static_cast<std::ptrdiff_t>(i);
        }
    }
    return best;
}

TEST(TrackPath, FixesInMetresFromTheFirstFixNoFixLeftOut) {
    const std::vector<double> time = {0.0, 1.0, 2.0, 3.0};
    const std::vector<double> longitude = {0.0, -1.0, -0.999, 0.0};
    const std::vector<double> latitude = {0.0, 52.0, 52.001, 0.0};
    const engineering::TrackPath path =
        engineering::MakeTrackPath(time, longitude, latitude, -1.0, 52.0);
    ASSERT_EQ(path.size(), 2U);
    EXPECT_EQ(path.time[0], 1.0);
    EXPECT_EQ(path.x[0], 0.0);
    // 0.001 degrees on a 6379137 m sphere (pi as 3.141592654), east at the current latitude.
    EXPECT_NEAR(path.y[1], 111.337, 0.001);
    EXPECT_NEAR(path.x[1], 68.544, 0.001);
    EXPECT_EQ(path.indexAt(0.5), -1);
    EXPECT_EQ(path.indexAt(2.5), 1);
}

TEST(NearestPoint, SameAsASearchOfEveryPoint) {
    struct Case {
        const char* name;
        engineering::TrackPath path;
    };
    std::vector<double> lineT, lineX, lineY;
    for (int k = 0; k < 500; ++k) {
        lineT.push_back(k * 0.1);
        lineX.push_back(k * 2.0);
        lineY.push_back(0.0);
    }
    const Case cases[] = {
        {"noisy circle, three laps", noisyCircle()},
        {"straight line", pathOf(lineT, lineX, lineY)},
        {"one spot", pathOf({0.0, 1.0, 2.0}, {5.0, 5.0, 5.0}, {-3.0, -3.0, -3.0})},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<double> click(-1200.0, 1200.0);
    const session::TimeRange ranges[] = {{}, {20.0, 40.0, false}, {12.3, 12.3}, {900.0, 1000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engineering::NearestPoint nearest(c.path);
        for (const session::TimeRange& range : ranges) {
            for (int k = 0; k < 300; ++k) {
                // Near the path mostly, far outside it sometimes.
                const double scale = k % 10 == 0 ? 1.0 : 0.1;
                const double x = click(random) * scale;
                const double y = click(random) * scale;
                const std::ptrdiff_t found = nearest.find(x, y, range);
                const std::ptrdiff_t expected = bruteForce(c.path, x, y, range);
                if (found != expected && found >= 0 && expected >= 0) {
                    const auto i = static_cast<std::size_t>(found);
                    const auto j = static_cast<std::size_t>(expected);
                    // Another point at exactly the same distance is as good.
                    EXPECT_DOUBLE_EQ(std::hypot(c.path.x[i] - x, c.path.y[i] - y),
                                     std::hypot(c.path.x[j] - x, c.path.y[j] - y));
                } else {
                    EXPECT_EQ(found, expected) << x << ", " << y;
                }
            }
        }
    }
    const engineering::TrackPath empty;
    EXPECT_EQ(engineering::NearestPoint(empty).find(0.0, 0.0), -1);
}

TEST(BeaconMarks, PositionAndDirectionOfTravelWhereTheBeaconRose) {
    // Anticlockwise round a 100 m circle, 20 s a lap, fixes every 0.1 s; the beacon rises at
    // the top (5 s into each lap, +- a little), between fixes.
    std::vector<double> t, x, y;
    for (int k = 0; k <= 800; ++k) {
        const double s = k / 10.0;
        t.push_back(s);
        x.push_back(100.0 * std::cos(2.0 * kPi * s / 20.0));
        y.push_back(100.0 * std::sin(2.0 * kPi * s / 20.0));
    }
    const engineering::TrackPath path = pathOf(t, x, y);
    const std::vector<double> starts = {-1.0, 5.05, 25.04, 45.06, 80.0};  // first, last: no fix
    const std::vector<engineering::BeaconMark> marks = engineering::BeaconMarks(path, starts);
    ASSERT_EQ(marks.size(), 3U);
    for (const engineering::BeaconMark& mark : marks) {
        SCOPED_TRACE(mark.time);
        EXPECT_NEAR(mark.x, 0.0, 2.0);  // within 0.06 s at 31.4 m/s
        EXPECT_NEAR(mark.y, 100.0, 0.1);
        EXPECT_NEAR(mark.directionX, -1.0, 0.01);  // westward at the top
        EXPECT_NEAR(mark.directionY, 0.0, 0.05);
    }
    // Between the fixes at 5.0 and 5.1 s, halfway.
    EXPECT_NEAR(marks[0].x, (x[50] + x[51]) / 2.0, 1e-9);

    const engineering::BeaconLine line = engineering::MakeBeaconLine(marks);
    ASSERT_TRUE(line.valid);
    EXPECT_NEAR(line.x, marks[0].x, 1e-9);  // the median of 5.05, 25.04, 45.06 s in x
    EXPECT_NEAR(line.directionX, -1.0, 0.01);
    EXPECT_FALSE(engineering::MakeBeaconLine({}).valid);
}

}  // namespace
