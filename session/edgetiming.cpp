// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/edgetiming.h"

#include <algorithm>
#include <cmath>

namespace session {
namespace {

[[nodiscard]] double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

PulseTiming TimingOfPulses(std::span<const StatePulse> pulses, std::vector<double> spacings) {
    std::vector<double> widths;
    for (const StatePulse& p : pulses) {
        // A pulse on from the stream's start is not known to have risen at its first message.
        if (p.fall >= 0.0 && p.lastOff >= 0.0) widths.push_back(p.fall - p.rise);
    }
    PulseTiming timing;
    timing.width = Median(widths);
    timing.cadence = Median(std::move(spacings));
    const double tolerance = timing.cadence / 10.0;
    // Only a stream whose pulses keep one width (three in four of them, at least three) tells
    // the width of a pulse that lost its rise.
    const auto alike = std::count_if(widths.begin(), widths.end(), [&](double w) {
        return std::fabs(w - timing.width) <= tolerance;
    });
    timing.steady = alike >= 3 && 4 * static_cast<std::size_t>(alike) >= 3 * widths.size();
    return timing;
}

bool MayHaveLostItsRise(const StatePulse& p, const PulseTiming& timing) {
    const double tolerance = timing.cadence / 10.0;
    return timing.steady && p.lastOff >= 0.0 &&
           std::fabs(p.rise - p.lastOff - timing.cadence) <= 2.0 * tolerance;
}

double TimedRise(const StatePulse& p, const PulseTiming& timing) {
    const double tolerance = timing.cadence / 10.0;
    // Lost: the first "on" is the cadence's next message after the last "off", and the pulse is
    // short by more than the tolerance.
    const bool lost = MayHaveLostItsRise(p, timing) && p.fall >= 0.0 &&
                      p.fall - p.rise < timing.width - tolerance;
    if (lost) {
        const double timed = p.fall - timing.width;
        if (timed > p.lastOff) return timed;
    }
    return p.rise;
}

std::vector<double> TimedRisingEdges(std::span<const double> positions,
                                     std::span<const float> values,
                                     std::span<const Rejection> marks) {
    std::vector<StatePulse> pulses;
    std::vector<double> spacings;
    double previous = -1.0;
    float last = 0.0F;
    double lastOff = -1.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!marks.empty() && marks[i] != Rejection::None) continue;
        if (previous >= 0.0) spacings.push_back(positions[i] - previous);
        previous = positions[i];
        if (values[i] == 1.0F && last == 0.0F) pulses.push_back({lastOff, positions[i], -1.0});
        if (values[i] == 0.0F) {
            if (last == 1.0F && !pulses.empty() && pulses.back().fall < 0.0) {
                pulses.back().fall = positions[i];
            }
            lastOff = positions[i];
        }
        last = values[i];
    }

    const PulseTiming timing = TimingOfPulses(pulses, std::move(spacings));
    std::vector<double> edges;
    edges.reserve(pulses.size());
    for (const StatePulse& p : pulses) edges.push_back(TimedRise(p, timing));
    return edges;
}

}  // namespace session
