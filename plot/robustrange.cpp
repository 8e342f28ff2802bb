// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/robustrange.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plot {
namespace {

constexpr std::size_t kLeastPieces = 8;
constexpr double kBodyQuantile = 0.02;
constexpr double kMargin = 0.5;  // of the body's width, each side

// NaN left out.
[[nodiscard]] std::vector<double> WithoutNaN(std::span<const double> values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const double v : values) {
        if (!std::isnan(v)) out.push_back(v);
    }
    return out;
}

// The value at rank round(q (n - 1)) in ascending order, in O(n): the plots ask for this at
// every redraw, over a few thousand columns per pane. Reorders `values`.
[[nodiscard]] double Quantile(std::vector<double>& values, double q) {
    const auto i =
        std::min(static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5),
                 values.size() - 1);
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(i);
    std::nth_element(values.begin(), nth, values.end());
    return *nth;
}

}  // namespace

ValueRange RobustRange(std::span<const double> lows, std::span<const double> highs) {
    std::vector<double> low = WithoutNaN(lows);
    std::vector<double> high = WithoutNaN(highs);
    if (low.empty() || high.empty()) return {};
    const auto [lowMin, lowMax] = std::minmax_element(low.begin(), low.end());
    const auto [highMin, highMax] = std::minmax_element(high.begin(), high.end());
    ValueRange full{std::min(*lowMin, *highMin), std::max(*lowMax, *highMax), false};
    const std::size_t n = std::min(low.size(), high.size());
    if (n < kLeastPieces) return full;

    const double a = Quantile(low, kBodyQuantile);
    const double b = Quantile(high, 1.0 - kBodyQuantile);
    // A flat body still lets a value near it in: the margin is at least a tenth of its size.
    const double width = std::max(b - a, 0.1 * std::max(std::fabs(a), std::fabs(b)));
    const double bandLo = a - kMargin * width;
    const double bandHi = b + kMargin * width;
    const std::size_t few = std::max<std::size_t>(1, n / 100);

    // The highs above the band, and the greatest high within it (b, the body's edge, is one).
    std::size_t above = 0;
    double highestIn = b;
    for (const double v : high) {
        if (v > bandHi) {
            ++above;
        } else {
            highestIn = std::max(highestIn, v);
        }
    }
    std::size_t below = 0;
    double lowestIn = a;
    for (const double v : low) {
        if (v < bandLo) {
            ++below;
        } else {
            lowestIn = std::min(lowestIn, v);
        }
    }
    ValueRange range = full;
    if (above > 0 && above <= few) {
        range.hi = highestIn;
        range.clipped = true;
    }
    if (below > 0 && below <= few) {
        range.lo = lowestIn;
        range.clipped = true;
    }
    // A high or low clipped from one side may still bound the other list's extreme.
    range.lo = std::min(range.lo, range.hi);
    return range;
}

}  // namespace plot
