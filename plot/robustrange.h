// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A value axis that does not stretch for a lone outlier. A false value that slipped past every
// rule (one sample in thousands) would otherwise set the axis alone and flatten every real
// trace: the range is the body of the values (from the 2 % quantile of the lows to the 98 %
// quantile of the highs), widened by half its width on each side; the values beyond that are
// left out when they are a lone few (at most one in a hundred, at least one), and kept when
// there are more, for then they are data. Standard library only.

#include <span>

namespace plot {

struct ValueRange {
    double lo = 0.0;
    double hi = 0.0;
    bool clipped = false;  // some values lie outside [lo, hi]
};

// `lows` and `highs`: the least and greatest value of each piece of the data (a pixel column,
// or a sample: then both the same), NaN left out. With fewer than eight pieces, or none left
// out, the full range. Empty input: {0, 0, false}.
[[nodiscard]] ValueRange RobustRange(std::span<const double> lows, std::span<const double> highs);

}  // namespace plot
