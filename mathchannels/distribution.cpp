// SPDX-License-Identifier: GPL-3.0-or-later
#include "mathchannels/distribution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace mathchannels {

namespace {

// Calls `visit(value, seconds)` for each value held in [start, end].
template <typename Visit>
void ForEachHeld(const SeriesView& series, double start, double end, Visit visit) {
    const std::size_t n = series.size();
    // The negated comparison also returns when `start` or `end` is NaN.
    if (n == 0 || !(end > start)) return;
    // The value held at `start`: the last sample at or before it.
    auto first = static_cast<std::size_t>(
        std::upper_bound(series.time.begin(), series.time.end(), start) - series.time.begin());
    // Steps back from the first sample after `start` to the one held then. With samples at 0, 10
    // and 20 and the range [12, 25], the visits are the sample at 10 for 8 s and the one at 20 for
    // 5 s. When `start` is before the first sample there is nothing to step back to, and the time
    // up to that sample is not counted.
    if (first > 0) --first;
    for (std::size_t i = first; i < n; ++i) {
        const double from = std::max(series.time[i], start);
        if (from >= end) break;
        const double to = i + 1 < n ? std::min(series.time[i + 1], end) : end;
        // Of several samples at one time only the last is held for any time; the others are passed
        // over here.
        if (to > from) visit(series.value(i), to - from);
    }
}

}  // namespace

Histogram TimeShareHistogram(const SeriesView& series, double start, double end, double binWidth,
                             ValueBand band) {
    Histogram h;
    if (!(binWidth > 0.0) || !std::isfinite(binWidth)) {
        binWidth = DefaultBinWidth(series, start, end, band);
    }
    // Starting from infinity and minus infinity, `low` stays above `high` when no value falls in
    // the band, which is the test for returning without bins.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    double outside = 0.0;
    ForEachHeld(series, start, end, [&](double v, double held) {
        if (!std::isfinite(v)) return;
        if (v < band.lo || v > band.hi) {
            outside += held;
            return;
        }
        low = std::min(low, v);
        high = std::max(high, v);
    });
    h.binWidth = binWidth;
    if (low > high) return h;
    // Widen the bins until they fit.
    while ((std::floor(high / binWidth) - std::floor(low / binWidth)) >=
           static_cast<double>(kMaxBins)) {
        binWidth *= 2.0;
    }
    h.binWidth = binWidth;
    // Aligns the bins to multiples of the width: values from 3.7 to 5.2 at width 0.5 start at bin
    // 7, so the origin is 3.5 and there are 4 bins.
    const double firstBin = std::floor(low / binWidth);
    h.origin = firstBin * binWidth;
    const auto bins = static_cast<std::size_t>(std::floor(high / binWidth) - firstBin) + 1;
    std::vector<double> seconds(bins, 0.0);
    double total = 0.0;
    // A second pass over the same values, since the bins can only be sized once the range is
    // known. Its filter must match that of the first pass.
    ForEachHeld(series, start, end, [&](double v, double held) {
        if (!std::isfinite(v) || v < band.lo || v > band.hi) return;
        const double index = std::floor(v / binWidth) - firstBin;
        const auto bin = std::min(bins - 1, static_cast<std::size_t>(std::max(0.0, index)));
        seconds[bin] += held;
        total += held;
    });
    // With 30 s in the band and 10 s outside, the percentages add up to 75.
    h.seconds = total + outside;
    h.secondsOutside = outside;
    h.percent.resize(bins, 0.0);
    if (h.seconds > 0.0) {
        for (std::size_t i = 0; i < bins; ++i) h.percent[i] = 100.0 * seconds[i] / h.seconds;
    }
    return h;
}

double DefaultBinWidth(const SeriesView& series, double start, double end, ValueBand band) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    ForEachHeld(series, start, end, [&](double v, double) {
        if (!std::isfinite(v) || v < band.lo || v > band.hi) return;
        low = std::min(low, v);
        high = std::max(high, v);
    });
    const double spread = high - low;
    // Without a value in the band the spread is minus infinity, which this test catches too.
    if (!(spread > 0.0) || !std::isfinite(spread)) return 1.0;
    // Rounds up, so the bins come out at about 40 or fewer: a spread of 100 gives 2.5, hence width
    // 5 and 20 bins.
    const double raw = spread / 40.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : std::array{1.0, 2.0, 5.0, 10.0}) {
        if (raw <= step * power) return step * power;
    }
    return 10.0 * power;
}

std::vector<double> ValuesHeld(const SeriesView& series, double start, double end) {
    std::vector<double> values;
    ForEachHeld(series, start, end, [&](double v, double) {
        // Infinite values are kept here, while the histogram leaves them out.
        if (!std::isnan(v)) values.push_back(v);
    });
    return values;
}

XyPoints SampleXy(const SeriesView& x, const SeriesView& y, const SeriesView* colour, double start,
                  double end) {
    XyPoints points;
    const std::array views{x, y};
    const std::vector<double> times = UnionOfTimes(views);
    const auto from = std::lower_bound(times.begin(), times.end(), start);
    // Searching from `from` onwards keeps the range empty, not reversed, when `end` is before
    // `start`.
    const auto to = std::upper_bound(from, times.end(), end);
    HeldValue hx(x);
    HeldValue hy(y);
    const SeriesView none;
    HeldValue hc(colour != nullptr ? *colour : none);
    const auto count = static_cast<std::size_t>(to - from);
    points.x.reserve(count);
    points.y.reserve(count);
    points.colour.reserve(count);
    for (auto it = from; it != to; ++it) {
        const double vx = hx.at(*it);
        const double vy = hy.at(*it);
        const double vc = hc.at(*it);
        // A missing colour does not drop the point, and the three vectors stay equally long.
        if (std::isnan(vx) || std::isnan(vy)) continue;
        points.x.push_back(vx);
        points.y.push_back(vy);
        points.colour.push_back(vc);
    }
    return points;
}

}  // namespace mathchannels
