// SPDX-License-Identifier: GPL-3.0-or-later
#include "mathchannels/timefunctions.h"

#include <cmath>
#include <limits>

#include "engineering/laps.h"

namespace mathchannels {

namespace {

// Computes new series from sampled ones, each function on its own and with no state kept between
// calls. The three that take a view copy its times and fill one value per sample in a single pass,
// so input and output share their indices. They treat missing values differently: a slope becomes
// NaN, while the integral and the mean pass over them. The lap distance is instead joined from one
// trace per lap.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

Series Derivative(const SeriesView& input) {
    Series out;
    const std::size_t n = input.size();
    out.time.assign(input.time.begin(), input.time.end());
    out.values.assign(n, kNaN);
    if (n < 2) return out;
    for (std::size_t i = 0; i < n; ++i) {
        // At either end the missing neighbour is replaced by the sample itself, which makes the
        // difference one-sided.
        const std::size_t lo = i == 0 ? 0 : i - 1;
        const std::size_t hi = i + 1 == n ? i : i + 1;
        const double dt = input.time[hi] - input.time[lo];
        // Two samples at one time would divide by zero; the value stays NaN. Written negated so
        // that a NaN dt is skipped too.
        if (!(dt > 0.0)) continue;
        out.values[i] = (input.value(hi) - input.value(lo)) / dt;  // NaN in, NaN out
    }
    return out;
}

Series Integral(const SeriesView& input) {
    Series out;
    const std::size_t n = input.size();
    out.time.assign(input.time.begin(), input.time.end());
    out.values.resize(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            const double a = input.value(i - 1);
            const double b = input.value(i);
            // A single NaN added to the sum would turn every later value into NaN.
            if (!std::isnan(a) && !std::isnan(b)) {
                sum += 0.5 * (a + b) * (input.time[i] - input.time[i - 1]);
            }
        }
        out.values[i] = sum;
    }
    return out;
}

Series MovingAverage(const SeriesView& input, double window) {
    Series out;
    const std::size_t n = input.size();
    out.time.assign(input.time.begin(), input.time.end());
    out.values.resize(n);
    // A running sum over the window; long double keeps the cancellation of adding and
    // removing millions of samples below the values' own precision.
    long double sum = 0.0L;
    std::size_t count = 0;
    std::size_t first = 0;  // first sample in the window
    for (std::size_t i = 0; i < n; ++i) {
        const double v = input.value(i);
        if (!std::isnan(v)) {
            sum += v;
            ++count;
        }
        // Relies on ascending times: first only moves forward, so the whole pass is linear. With
        // window > 0 it stops at i at the latest, since a sample is never older than itself.
        while (input.time[first] < input.time[i] - window) {
            const double old = input.value(first);
            if (!std::isnan(old)) {
                sum -= old;
                --count;
            }
            ++first;
        }
        // The count decides, not the sum, which may keep a rounding remainder after its last value
        // is removed.
        out.values[i] =
            count == 0 ? kNaN : static_cast<double>(sum / static_cast<long double>(count));
    }
    return out;
}

Series LapDistanceSeries(const session::Session& session) {
    Series out;
    const auto laps = static_cast<int>(session.lapStarts().size());
    // n lap starts separate n + 1 laps, counting the out lap as 0.
    for (int lap = 0; lap <= laps; ++lap) {
        const engineering::DistanceTrace trace = engineering::LapDistance(session, lap);
        if (trace.time.empty()) continue;
        // The lap before ends where this one starts: its point there gives way to the 0.
        while (!out.time.empty() && out.time.back() >= trace.time.front()) {
            // Times and values are dropped in pairs to stay equally long, until the last time lies
            // before the new lap's first.
            out.time.pop_back();
            out.values.pop_back();
        }
        out.time.insert(out.time.end(), trace.time.begin(), trace.time.end());
        out.values.insert(out.values.end(), trace.distance.begin(), trace.distance.end());
    }
    return out;
}

}  // namespace mathchannels
