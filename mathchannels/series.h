// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Samples as math channels read them, and the resampling rule that puts channels of different
// rates onto one time grid.
//
// The rule: an expression over several channels is evaluated at the union of their sample
// times (each time once), every channel taking its latest value at or before that time (its
// value held until its next sample; NaN before its first). This is the rule of the plots'
// cursor and of the wide table, so a math channel's value in a wide table row is its expression
// of the other cells of that row. Nothing is interpolated: a held value is a value that was
// measured.

#include <limits>
#include <span>
#include <vector>

#include "session/session.h"

namespace mathchannels {

// One channel's samples: times in seconds, non-decreasing; values in `values` or `floats` (the
// other empty). NaN: no value.
struct SeriesView {
    columns::TimeColumn time;
    std::span<const double> values;
    std::span<const float> floats;

    [[nodiscard]] std::size_t size() const { return time.size(); }
    [[nodiscard]] bool empty() const { return time.empty(); }
    [[nodiscard]] double value(std::size_t i) const {
        return floats.empty() ? values[i] : static_cast<double>(floats[i]);
    }
};

// A session's quantity as a view (its 32-bit values, or the 64-bit ones of Longitude and
// Latitude).
[[nodiscard]] SeriesView ViewOf(const session::SeriesView& series);

struct Series {
    std::vector<double> time;
    std::vector<double> values;

    [[nodiscard]] SeriesView view() const { return {time, values, {}}; }
};

// The sample times of all `series`, ascending, each time once.
[[nodiscard]] std::vector<double> UnionOfTimes(std::span<const SeriesView> series);

// Reads a series' latest value at or before ascending times, one pass for many calls.
class HeldValue {
  public:
    explicit HeldValue(const SeriesView& series) : m_series(series) {}
    // `t` must not be before the time of the previous call.
    [[nodiscard]] double at(double t) {
        const std::size_t n = m_series.size();
        while (m_next < n && m_series.time[m_next] <= t) ++m_next;
        return m_next == 0 ? kNoValue : m_series.value(m_next - 1);
    }

    static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

  private:
    SeriesView m_series;
    std::size_t m_next = 0;  // first sample after the last time asked
};

// The values held at each of the ascending `times`.
[[nodiscard]] std::vector<double> HoldOnto(const SeriesView& series, std::span<const double> times);

}  // namespace mathchannels
