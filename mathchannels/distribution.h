// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Distributions of channels over a stretch of a session: time-share histograms and the points
// of an XY plot.

#include <cstddef>
#include <limits>
#include <vector>

#include "mathchannels/series.h"

namespace mathchannels {

// Each value counts for the time it is held, from its sample (or `start`, for the value held
// then) to the next sample (or `end`): so channels of different rates, and a channel whose
// rate changes, compare. NaN values count for nothing; the shares are of the time with a value.
struct Histogram {
    double binWidth = 1.0;        // in the channel's unit
    double origin = 0.0;          // lower edge of the first bin, a multiple of binWidth
    std::vector<double> percent;  // bin i: [origin + i binWidth, origin + (i + 1) binWidth)
    double seconds = 0.0;         // the time with a value
    double secondsOutside = 0.0;  // of it, the time with a value outside the band (not binned)

    [[nodiscard]] std::size_t bins() const { return percent.size(); }
    [[nodiscard]] double lower(std::size_t bin) const {
        return origin + static_cast<double>(bin) * binWidth;
    }
};

// At most this many bins: a narrower width is widened to fit.
inline constexpr std::size_t kMaxBins = 10000;

// The values binned, [lo, hi]: an axis that leaves out a lone outlier bins only what it shows.
struct ValueBand {
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
};

// Time shares of `series` over [start, end]; `binWidth` > 0 (else the default). Values outside
// `band` are not binned but count in the time the shares are of. Empty (no bins) when nothing
// in the range has a value in the band.
[[nodiscard]] Histogram TimeShareHistogram(const SeriesView& series, double start, double end,
                                           double binWidth, ValueBand band = {});

// About 40 bins over the range of the values in [start, end] (those in `band`), the width
// rounded to 1, 2 or 5 times a power of ten; 1 when there is no spread.
[[nodiscard]] double DefaultBinWidth(const SeriesView& series, double start, double end,
                                     ValueBand band = {});

// Each value held in [start, end] once (NaN left out): the sample held at `start` and those
// after it up to `end`.
[[nodiscard]] std::vector<double> ValuesHeld(const SeriesView& series, double start, double end);

// Points of y against x at the union of their sample times in [start, end] (the resampling
// rule), each with the colour channel's value held then (NaN without one). Points where x or y
// has no value are left out.
struct XyPoints {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> colour;
};
[[nodiscard]] XyPoints SampleXy(const SeriesView& x, const SeriesView& y, const SeriesView* colour,
                                double start, double end);

}  // namespace mathchannels
