// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/ticks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace plot {
namespace {

// Runs the step, tick and label functions through tables of inputs and expected results, with a
// trace naming the failing case. Steps are compared as doubles within a few units in the last
// place, ticks and times by their printed text. The tick test chains TickValues and FormatTick
// with one step, as an axis needs, so a wrong position and a wrong label both show. Invalid spans
// and tick counts are expected to give the fallback step 1.
TEST(Ticks, NiceStep) {
    struct Case {
        double span;
        int maxTicks;
        double step;
    } const cases[] = {
        {10, 5, 2},     {10, 10, 1},   {10, 4, 5},      {10, 1, 10},        {7, 5, 2},
        {0.3, 6, 0.05}, {0.3, 3, 0.1}, {1e-4, 4, 5e-5}, {123456, 6, 50000}, {2.5, 5, 0.5},
        {99, 10, 10},   {101, 10, 20}, {0, 5, 1},       {-3, 5, 1},         {INFINITY, 5, 1},
        {NAN, 5, 1},    {10, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.span << " / " << c.maxTicks);
        EXPECT_DOUBLE_EQ(NiceStep(c.span, c.maxTicks), c.step);
    }
}

TEST(Ticks, TimeStep) {
    // The rows cover the three ways to a step: 2 s over 10 ticks needs 0.2 s and goes to the 1-2-5
    // rule, 7200 s over 5 needs 1440 s and takes 1800 from the list, and 4 days over 2 is past the
    // list and gives 2 whole days.
    struct Case {
        double span;
        int maxTicks;
        double step;
    } const cases[] = {
        {3600, 10, 600},
        {3600, 12, 300},
        {3600, 4, 900},
        {600, 10, 60},
        {90, 6, 15},
        {45, 10, 5},
        {10, 10, 1},
        {2, 10, 0.2},
        {7200, 5, 1800},
        {86400, 5, 21600},
        {4 * 86400, 2, 2 * 86400},
        {0, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.span << " / " << c.maxTicks);
        EXPECT_DOUBLE_EQ(TimeStep(c.span, c.maxTicks), c.step);
    }
}

TEST(Ticks, TickValuesAndLabels) {
    struct Case {
        double lo, hi, step;
        std::vector<std::string> labels;
    } const cases[] = {
        {0, 1, 0.2, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {-0.05, 0.31, 0.1, {"0.0", "0.1", "0.2", "0.3"}},  // no "-0.0"
        {-12, 7, 5, {"-10", "-5", "0", "5"}},
        {1.0001, 1.0009, 0.0002, {"1.0002", "1.0004", "1.0006", "1.0008"}},
        {3, 3, 1, {"3"}},
        {0.5, 0.9, 1, {}},
        {5, 1, 1, {}},  // hi below lo
        {0, 1, 0, {}},
        {0, 1e9, 1, {}},  // far too many
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " step " << c.step);
        std::vector<std::string> labels;
        // An empty label list in the table means that TickValues must return no ticks at all.
        for (const double v : TickValues(c.lo, c.hi, c.step))
            labels.push_back(FormatTick(v, c.step));
        EXPECT_EQ(labels, c.labels);
    }
    EXPECT_EQ(StepDecimals(0.25), 2);
    EXPECT_EQ(StepDecimals(5e-5), 5);
    EXPECT_EQ(StepDecimals(20), 0);
}

TEST(Ticks, FormatTime) {
    struct Case {
        double seconds, step;
        const char* text;
        // Rows that leave this out get 0, so their form depends on the time itself; 30 s beside a
        // largest of 600 must read "0:30".
        double largest = 0.0;
    } const cases[] = {
        {0, 1, "0"},
        {42.5, 0.5, "42.5"},
        {59.96, 0.1, "1:00.0"},  // rounds up into the next minute
        {59.4, 1, "59"},
        {725, 5, "12:05"},
        {725.25, 0.25, "12:05.25"},
        {3725, 60, "1:02:05"},
        {36000, 3600, "10:00:00"},
        {-30, 10, "-30"},
        {-0.01, 1, "0"},  // no "-0"
        {30, 30, "0:30", 600},
        {0, 600, "0:00:00", 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(FormatTime(c.seconds, c.step, c.largest), c.text);
    }
}

}  // namespace
}  // namespace plot
