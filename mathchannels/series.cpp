// SPDX-License-Identifier: GPL-3.0-or-later
#include "mathchannels/series.h"

#include <algorithm>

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

namespace {

// `a` and `b` merged, a time in both once; without branches on the data, which interleave
// unpredictably.
std::vector<double> Merge(std::span<const double> a, const columns::TimeColumn& b) {
    std::vector<double> out(a.size() + b.size());
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t k = 0;
    while (i < a.size() && j < b.size()) {
        const double x = a[i];
        const double y = b[j];
        out[k++] = x < y ? x : y;
        i += static_cast<std::size_t>(x <= y);
        j += static_cast<std::size_t>(y <= x);
    }
    for (; i < a.size(); ++i) out[k++] = a[i];
    for (; j < b.size(); ++j) out[k++] = b[j];
    out.resize(k);
    return out;
}

}  // namespace

std::vector<double> UnionOfTimes(std::span<const SeriesView> series) {
    std::vector<double> merged;
    columns::TimeColumn first;  // the first series' times, until a second differs
    bool single = true;
    for (const SeriesView& one : series) {
        if (one.time.empty()) continue;
        // Quantities of one message share their times: nothing to merge.
        if (single && (first.empty() || one.time.sameStorage(first))) {
            first = one.time;
            continue;
        }
        if (single) {
            merged.assign(first.begin(), first.end());
            single = false;
        }
        merged = Merge(merged, one.time);
    }
    if (single) merged.assign(first.begin(), first.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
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
