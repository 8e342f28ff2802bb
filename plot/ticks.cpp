// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/ticks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace plot {

// Picks axis steps, lists the ticks that fall on them and prints their labels. A caller takes a
// step from NiceStep or TimeStep and passes that same step on to TickValues and to FormatTick or
// FormatTime, because StepDecimals derives the number of decimals from it. The functions share no
// state. Unusable input gives a step of 1, no ticks or no decimals rather than an error.
double NiceStep(double span, int maxTicks) {
    if (!(span > 0.0) || !std::isfinite(span) || maxTicks < 1) return 1.0;
    const double raw = span / maxTicks;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (;;) {
        for (const double m : {1.0, 2.0, 5.0}) {
            // A hair of tolerance so that 10 / 5 picks 2, not 5, after rounding in log10.
            if (m * power >= raw * (1.0 - 1e-12)) return m * power;
        }
        // No multiple was large enough, so go on with the next power: 99 / 10 = 9.9 is above 5 and
        // gets 10 here.
        power *= 10.0;
    }
}

double TimeStep(double span, int maxTicks) {
    if (!(span > 0.0) || !std::isfinite(span) || maxTicks < 1) return 1.0;
    const double raw = span / maxTicks;
    if (raw <= 1.0) return NiceStep(span, maxTicks);
    static constexpr std::array kSteps{1.0,    2.0,    5.0,     10.0,    15.0,    30.0,
                                       60.0,   120.0,  300.0,   600.0,   900.0,   1800.0,
                                       3600.0, 7200.0, 10800.0, 21600.0, 43200.0, 86400.0};
    // The list ascends, so the first step that fits is the smallest: 3600 s over 4 ticks needs
    // 900.
    for (const double step : kSteps) {
        if (step >= raw * (1.0 - 1e-12)) return step;
    }
    return std::ceil(raw / 86400.0) * 86400.0;
}

std::vector<double> TickValues(double lo, double hi, double step) {
    std::vector<double> ticks;
    // The negated comparisons also reject NaN, for which every ordered comparison is false.
    if (!(step > 0.0) || !(hi >= lo) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
    const double first = std::ceil(lo / step - 1e-6);
    // Without the tolerance a tick on the end could be lost: 0.3 / 0.1 comes out just below 3 and
    // would round down to 2.
    const double last = std::floor(hi / step + 1e-6);
    if (last - first > 10000.0) return ticks;  // a step far too small for the range
    for (double k = first; k <= last; k += 1.0) {
        // Multiplying a whole number by the step keeps rounding errors from adding up along the
        // axis.
        const double value = k * step;
        // Turns -0.0 into 0.0: with lo -0.05 and step 0.1 the first k is a negative zero.
        ticks.push_back(value == 0.0 ? 0.0 : value);
    }
    return ticks;
}

int StepDecimals(double step) {
    if (!(step > 0.0) || step >= 1.0 || !std::isfinite(step)) return 0;
    int decimals = 0;
    // For 0.25 the values are 0.25, 2.5 and 25, which makes 2 decimals.
    double scaled = step;
    // Count the places until the step is a whole number (within rounding), at most 12.
    while (decimals < 12 && std::abs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, scaled)) {
        scaled *= 10.0;
        ++decimals;
    }
    return decimals;
}

std::string FormatTick(double value, double step) {
    const int decimals = StepDecimals(step);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    // "-0" or "-0.00" after rounding reads as zero.
    if (result.front() == '-' && result.find_first_not_of("-0.") == std::string::npos) {
        result = result.substr(1);
    }
    return result;
}

std::string FormatTime(double seconds, double step, double largest) {
    const int decimals = StepDecimals(step);
    const bool negative = seconds < 0.0;
    double rest = std::abs(seconds);
    // Round once at the shown precision so that 59.99 with whole-second steps reads 1:00.
    const double scale = std::pow(10.0, decimals);
    rest = std::round(rest * scale) / scale;
    // After rounding, 3725 splits into 1 hour with 125 left, then 2 minutes with 5 left.
    const auto hours = static_cast<long long>(rest / 3600.0);
    rest -= static_cast<double>(hours) * 3600.0;
    const auto minutes = static_cast<long long>(rest / 60.0);
    rest -= static_cast<double>(minutes) * 60.0;
    // Subtraction may leave a tiny negative rest, which would print with a minus sign.
    if (rest < 0.0) rest = 0.0;
    char text[64];
    const int width = decimals > 0 ? decimals + 3 : 2;  // "05.5" or "05"
    const double form = std::max(std::abs(seconds), std::abs(largest));
    // The split hours and minutes count beside the unrounded form: 59.96 at step 0.1 is below 60
    // but has rounded to one minute, so it prints "1:00.0".
    if (hours > 0 || form >= 3600.0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%0*.*f", hours, minutes, width, decimals,
                      rest);
    } else if (minutes > 0 || form >= 60.0) {
        std::snprintf(text, sizeof text, "%lld:%0*.*f", minutes, width, decimals, rest);
    } else {
        std::snprintf(text, sizeof text, "%.*f", decimals, rest);
    }
    std::string result = text;
    // The sign returns only if a digit other than zero is shown, so -0.01 at whole seconds prints
    // "0".
    if (negative && result.find_first_not_of("0.:") != std::string::npos)
        result = std::string(1, '-') + result;
    return result;
}

std::string FormatCursorTime(double seconds) {
    return FormatTime(seconds, 0.001);
}

}  // namespace plot
