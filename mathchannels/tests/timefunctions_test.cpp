// SPDX-License-Identifier: GPL-3.0-or-later
// Derivative, integral and moving average on signals whose answers are known (a sine, a ramp),
// alone and through expressions; lap distance against engineering's distance along a lap.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engineering/laps.h"
#include "mathchannels/evaluate.h"
#include "mathchannels/tests/fixtures.h"
#include "mathchannels/timefunctions.h"

namespace {

using mathchannels::testing::Owned;

// Checks the time functions against closed-form answers, hand-made gaps and the lap traces they
// are built from. Sampled turns a formula into an evenly spaced series, which the tests pass to
// the functions directly or, as a named input, through parsed expressions. Output is compared
// sample by sample, with tolerances that follow from the step, or exactly where the arithmetic
// allows it. The last test needs a simulated session long enough to contain lap starts.
Owned Sampled(double step, double end, const std::function<double(double)>& f) {
    Owned s;
    // Each time is k * step rather than a running sum, so rounding does not build up. The 1e-12
    // keeps the last sample when the product lands just above the end: a step of 0.125 up to 5
    // gives k = 0 to 40, 41 samples.
    for (int k = 0; k * step <= end + 1e-12; ++k) {
        s.time.push_back(k * step);
        s.values.push_back(f(k * step));
    }
    return s;
}

TEST(TimeFunctions, DerivativeAndIntegralOfASineAndARamp) {
    struct Case {
        const char* name;
        std::function<double(double)> f, derivative, integral;
        double interiorTolerance;  // central differences and trapezoids: O(step^2)
        double endTolerance;       // one-sided differences at the ends: O(step)
    } cases[] = {
        {"sine", [](double t) { return std::sin(t); }, [](double t) { return std::cos(t); },
         [](double t) { return 1.0 - std::cos(t); }, 2e-6, 1e-3},
        // A ramp: differences and trapezoids are exact.
        {"ramp", [](double t) { return 3.0 * t - 1.0; }, [](double) { return 3.0; },
         [](double t) { return 1.5 * t * t - t; }, 1e-9, 1e-9},
    };
    // A power of two, so the sample times are exact in binary. The central difference of the sine
    // is off by at most about step^2 / 6 = 1.6e-7, within 2e-6; a one-sided one by up to step / 2
    // = 4.9e-4, within 1e-3.
    const double step = 1.0 / 1024.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Owned input = Sampled(step, 10.0, c.f);
        const auto d = mathchannels::Derivative(input.view());
        const auto i = mathchannels::Integral(input.view());
        // The loop below indexes the results by the input's samples, so it must not run if the
        // times differ.
        ASSERT_EQ(d.time, input.time);
        ASSERT_EQ(i.time, input.time);
        const std::size_t n = input.time.size();
        for (std::size_t k = 0; k < n; ++k) {
            const double t = input.time[k];
            const bool end = k == 0 || k + 1 == n;
            EXPECT_NEAR(d.values[k], c.derivative(t), end ? c.endTolerance : c.interiorTolerance)
                << "t " << t;
            // The ends get no wider tolerance here, as trapezoids need no one-sided formula. The
            // expected integrals are the antiderivatives that are 0 at t = 0, where the sum
            // starts.
            EXPECT_NEAR(i.values[k], c.integral(t), c.interiorTolerance) << "t " << t;
        }
    }
}

TEST(TimeFunctions, GapsAndEdges) {
    const double nan = std::nan("");
    const Owned gap{{0, 1, 2, 3, 4}, {0, 1, nan, 3, 4}};
    const auto d = mathchannels::Derivative(gap.view());
    // One-sided at the first sample: (1 - 0) / (1 - 0).
    EXPECT_DOUBLE_EQ(d.values[0], 1.0);
    EXPECT_TRUE(std::isnan(d.values[1]));  // needs the NaN at 2
    EXPECT_DOUBLE_EQ(d.values[2], 1.0);    // (3 - 1) / 2: the NaN itself is not used
    EXPECT_TRUE(std::isnan(d.values[3]));
    EXPECT_DOUBLE_EQ(d.values[4], 1.0);
    // Intervals with a NaN end add nothing: 0.5, then 3.5 from 3 to 4.
    const auto i = mathchannels::Integral(gap.view());
    EXPECT_EQ(i.values, (std::vector<double>{0, 0.5, 0.5, 0.5, 4.0}));
    // A lone sample has no neighbour to form a slope with, but its integral is the starting 0.
    const Owned one{{5}, {2}};
    EXPECT_TRUE(std::isnan(mathchannels::Derivative(one.view()).values[0]));
    EXPECT_EQ(mathchannels::Integral(one.view()).values, std::vector<double>{0});
    EXPECT_TRUE(mathchannels::Derivative(Owned{}.view()).values.empty());
}

TEST(TimeFunctions, MovingAverageOfARamp) {
    // Samples every 1/8 s of 2t; the mean over [t - 1, t] (9 samples) is 2 (t - 0.5) once a
    // whole second has passed, the mean of what there is before.
    const Owned ramp = Sampled(0.125, 5.0, [](double t) { return 2.0 * t; });
    const auto avg = mathchannels::MovingAverage(ramp.view(), 1.0);
    for (std::size_t k = 0; k < ramp.time.size(); ++k) {
        const double t = ramp.time[k];
        // At t = 2 the window [1, 2] holds 9 samples with mean 3 = 2 * 1.5. The sample exactly at
        // t - window belongs to it; without that one the mean would be 3.125. At t = 0.5 only five
        // samples exist, with mean 0.5 = t.
        EXPECT_DOUBLE_EQ(avg.values[k], t >= 1.0 ? 2.0 * (t - 0.5) : t) << "t " << t;
    }
    const double nan = std::nan("");
    const Owned gap{{0, 1, 2, 3}, {nan, 4, nan, nan}};
    const auto g = mathchannels::MovingAverage(gap.view(), 1.5);
    EXPECT_TRUE(std::isnan(g.values[0]));
    EXPECT_EQ(g.values[1], 4.0);
    EXPECT_EQ(g.values[2], 4.0);  // [0.5, 2] holds 4 and a NaN
    // The window is now [1.5, 3]: the 4 at time 1 has left it and only NaNs remain.
    EXPECT_TRUE(std::isnan(g.values[3]));
}

TEST(TimeFunctions, ThroughExpressions) {
    const Owned sine = Sampled(1.0 / 1024.0, 6.0, [](double t) { return std::sin(t); });
    const std::vector<mathchannels::Input> inputs{{"S [m]", sine.view()}};
    const auto file = mathchannels::ParseMathText(
        "V [m/s] = ddt(\"S [m]\")\n"
        "A [m/s^2] = ddt(ddt(\"S [m]\"))\n"
        "Back [m] = integral(\"V [m/s]\") + \"S [m]\" * 0\n"
        "Smooth [m] = movavg(2 * \"S [m]\", 0.001)\n");
    const auto result = mathchannels::EvaluateMath(file.definitions, inputs);
    ASSERT_TRUE(result.problems.empty()) << result.problems.front().text();
    ASSERT_EQ(result.channels.size(), 4U);
    // The flag must also be set where the call is only part of the expression, as in "Back [m]".
    for (const auto& channel : result.channels) EXPECT_TRUE(channel.timeFunctions);
    const auto& v = result.channels[0].series;
    const auto& a = result.channels[1].series;
    const auto& back = result.channels[2].series;
    const auto& smooth = result.channels[3].series;
    // Two samples are left out at each end because of the nested ddt. The inner one-sided slope at
    // an end is off by the order of the step, and the outer difference divides that by two steps,
    // which leaves an error that does not shrink with the step.
    for (std::size_t k = 2; k + 2 < sine.time.size(); ++k) {
        const double t = sine.time[k];
        EXPECT_NEAR(v.values[k], std::cos(t), 1e-6);
        EXPECT_NEAR(a.values[k], -std::sin(t), 1e-5);
        EXPECT_NEAR(back.values[k], std::sin(t), 1e-3);  // from the first one-sided slope
        // A window of 0.001 s is just longer than one step (0.00098 s), so it averages two
        // samples, centred about 0.0005 s before t.
        EXPECT_NEAR(smooth.values[k], 2.0 * std::sin(t - 0.0005), 1e-3);
    }
}

TEST(TimeFunctions, LapDistanceIsEngineeringsDistanceAlongEachLap) {
    const session::Session s = mathchannels::testing::SimulatedSession(240);
    // With two starts there is at least one lap that both begins and ends at a start, so the joins
    // between laps are covered.
    ASSERT_GE(s.lapStarts().size(), 2U);
    const auto series = mathchannels::LapDistanceSeries(s);
    ASSERT_FALSE(series.time.empty());
    EXPECT_TRUE(std::is_sorted(series.time.begin(), series.time.end()));
    std::size_t checked = 0;
    // Lap 0 is the out lap, before the first start, hence the loop runs up to and including the
    // number of starts.
    for (int lap = 0; lap <= static_cast<int>(s.lapStarts().size()); ++lap) {
        const auto trace = engineering::LapDistance(s, lap);
        // Every point of the lap's trace but its last (where the next lap starts at 0).
        for (std::size_t k = 0; k + 1 < trace.time.size(); ++k) {
            // The binary search relies on the order checked above.
            const auto at = std::lower_bound(series.time.begin(), series.time.end(), trace.time[k]);
            ASSERT_NE(at, series.time.end());
            // Exact equality is right here: the series takes over the trace's times and distances
            // without computing on them.
            ASSERT_EQ(*at, trace.time[k]) << "lap " << lap;
            EXPECT_EQ(series.values[static_cast<std::size_t>(at - series.time.begin())],
                      trace.distance[k]);
            ++checked;
        }
        if (lap > 0 && !trace.time.empty()) {
            EXPECT_EQ(trace.distance.front(), 0.0);
        }
    }
    // Keeps the test from passing on empty traces, where the loops would compare nothing.
    EXPECT_GT(checked, series.time.size() / 2);
    const auto file = mathchannels::ParseMathText("Dist [km] = lapdist() / 1000");
    const auto inputs = mathchannels::SessionInputs(s);
    // lapdist() names no channel, so its sample times have to come from the session handed over
    // here.
    const auto result = mathchannels::EvaluateMath(file.definitions, inputs, {&s});
    ASSERT_EQ(result.channels.size(), 1U);
    EXPECT_EQ(result.channels[0].series.time, series.time);
    EXPECT_DOUBLE_EQ(result.channels[0].series.values.back(), series.values.back() / 1000);
}

}  // namespace
