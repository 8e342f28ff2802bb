// SPDX-License-Identifier: GPL-3.0-or-later
#include "mathchannels/series.h"

#include <algorithm>
#include <iterator>

namespace mathchannels {

SeriesView ViewOf(const session::SeriesView& series) {
    SeriesView view;
    view.time = series.time;
    if (series.precise.empty()) {
        view.floats = series.values;
    } else {
        view.values = series.precise;
    }
    return view;
}

std::vector<double> UnionOfTimes(std::span<const SeriesView> series) {
    std::vector<double> merged;
    std::vector<double> next;
    for (const SeriesView& one : series) {
        next.clear();
        next.reserve(merged.size() + one.size());
        std::set_union(merged.begin(), merged.end(), one.time.begin(), one.time.end(),
                       std::back_inserter(next));
        next.erase(std::unique(next.begin(), next.end()), next.end());
        merged.swap(next);
    }
    return merged;
}

std::vector<double> HoldOnto(const SeriesView& series, std::span<const double> times) {
    std::vector<double> out;
    out.reserve(times.size());
    HeldValue held(series);
    for (const double t : times) out.push_back(held.at(t));
    return out;
}

}  // namespace mathchannels
