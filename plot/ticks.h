// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tick positions and labels for plot axes: steps of 1, 2 or 5 times a power of ten for values,
// and steps a reader counts in for times (seconds, then 5 s, 10 s, 15 s, 30 s, minutes, hours).

#include <string>
#include <vector>

namespace plot {

// The smallest step of 1, 2 or 5 x 10^k that puts at most `maxTicks` ticks on `span` (> 0);
// 1 for a span that is not positive or not finite, or maxTicks < 1.
[[nodiscard]] double NiceStep(double span, int maxTicks);

// The same for a span of seconds: below 1 s as NiceStep; above, one of 1, 2, 5, 10, 15, 30 s,
// 1, 2, 5, 10, 15, 30 min, 1, 2, 3, 6, 12 h (then whole multiples of a day).
[[nodiscard]] double TimeStep(double span, int maxTicks);

// The multiples of `step` within [lo, hi] (both ends included, within a millionth of a step),
// each rounded to the step so that 0.1 + 0.2 prints as 0.3.
[[nodiscard]] std::vector<double> TickValues(double lo, double hi, double step);

// Decimal places that show every multiple of `step` exactly (0 for steps >= 1).
[[nodiscard]] int StepDecimals(double step);

// A tick value printed with StepDecimals(step) decimals ("-0" printed as "0").
[[nodiscard]] std::string FormatTick(double value, double step);

// Seconds since the start as a reader counts them: "42.5" below a minute, "12:05" (m:ss) below
// an hour, "1:02:05" (h:mm:ss) beyond; fractions of a second as many as the step needs. A
// negative time gets a leading "-". The form is chosen for the larger of |seconds| and
// `largest`, so that every label of one axis has the same form ("0:30" beside "1:00").
[[nodiscard]] std::string FormatTime(double seconds, double step, double largest = 0.0);

// The cursor's time, one form for every view that shows it (the plot's cursor label, the
// read-out, the track map's label): FormatTime to the millisecond, as the lap table and the
// exports count time ("42.380", "1:00.384").
[[nodiscard]] std::string FormatCursorTime(double seconds);

}  // namespace plot
