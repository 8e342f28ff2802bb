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

[[nodiscard]] std::vector<double> Sorted(std::span<const double> values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const double v : values) {
        if (!std::isnan(v)) out.push_back(v);
    }
    std::sort(out.begin(), out.end());
    return out;
}

[[nodiscard]] double Quantile(const std::vector<double>& sorted, double q) {
    const auto i = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

ValueRange RobustRange(std::span<const double> lows, std::span<const double> highs) {
    const std::vector<double> low = Sorted(lows);
    const std::vector<double> high = Sorted(highs);
    if (low.empty() || high.empty()) return {};
    ValueRange full{std::min(low.front(), high.front()), std::max(low.back(), high.back()), false};
    const std::size_t n = std::min(low.size(), high.size());
    if (n < kLeastPieces) return full;

    const double a = Quantile(low, kBodyQuantile);
    const double b = Quantile(high, 1.0 - kBodyQuantile);
    // A flat body still lets a value near it in: the margin is at least a tenth of its size.
    const double width = std::max(b - a, 0.1 * std::max(std::fabs(a), std::fabs(b)));
    const double bandLo = a - kMargin * width;
    const double bandHi = b + kMargin * width;
    const std::size_t few = std::max<std::size_t>(1, n / 100);

    ValueRange range = full;
    const auto above =
        static_cast<std::size_t>(high.end() - std::upper_bound(high.begin(), high.end(), bandHi));
    if (above > 0 && above <= few) {
        range.hi = *std::prev(std::upper_bound(high.begin(), high.end(), bandHi));
        range.clipped = true;
    }
    const auto below =
        static_cast<std::size_t>(std::lower_bound(low.begin(), low.end(), bandLo) - low.begin());
    if (below > 0 && below <= few) {
        range.lo = *std::lower_bound(low.begin(), low.end(), bandLo);
        range.clipped = true;
    }
    // A high or low clipped from one side may still bound the other list's extreme.
    range.lo = std::min(range.lo, range.hi);
    return range;
}

}  // namespace plot
