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

// The gaps that lie within [after, before].
[[nodiscard]] std::span<const ByteGap> GapsWithin(std::span<const ByteGap> gaps, double after,
                                                  double before) {
    const auto from = std::lower_bound(gaps.begin(), gaps.end(), after,
                                       [](const ByteGap& g, double p) { return g.start < p; });
    auto to = from;
    while (to != gaps.end() && to->end <= before) ++to;
    return {from, to};
}

[[nodiscard]] bool GapStartsWithin(std::span<const ByteGap> gaps, double from, double to) {
    const auto it = std::lower_bound(gaps.begin(), gaps.end(), from,
                                     [](const ByteGap& g, double p) { return g.start < p; });
    return it != gaps.end() && it->start < to;
}

[[nodiscard]] double Distance(const ByteGap& gap, double to) {
    return std::max({gap.start - to, to - gap.end, 0.0});
}

// The gap nearest `to`; nullptr: none.
[[nodiscard]] const ByteGap* Nearest(std::span<const ByteGap> gaps, double to) {
    const ByteGap* nearest = nullptr;
    for (const ByteGap& g : gaps) {
        if (nearest == nullptr || Distance(g, to) < Distance(*nearest, to)) nearest = &g;
    }
    return nearest;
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
    return timing.steady && p.lastOff >= 0.0 &&
           std::fabs(p.rise - p.lastOff - timing.cadence) <= 2.0 * timing.cadence / 10.0;
}

double TimedRise(const StatePulse& p, const PulseTiming& timing, std::span<const ByteGap> gaps) {
    const double width = timing.width;
    const double cadence = timing.cadence;
    const double tolerance = cadence / 10.0;
    const bool steady = timing.steady;
    double rise = p.rise;
    // The first "on" is the cadence's next message after the last "off" ...
    const bool cadenceNext = p.fall >= 0.0 && p.lastOff >= 0.0 &&
                             std::fabs(p.rise - p.lastOff - cadence) <= 2.0 * tolerance;
    const std::span<const ByteGap> before = GapsWithin(gaps, p.lastOff, p.rise);
    // ... and the pulse is short by more than the tolerance ...
    const bool shortPulse = steady && p.fall - p.rise < width - tolerance;
    // ... or its lost message is found: one short stretch of lost bytes lies between, no
    // edge message came just before the first "on" (the next message is far), and none
    // can have been lost just after it (a lost cadence message would leave an edge message
    // looking like the cadence's).
    const double slotEnd = p.lastOff + cadence + 2.0 * tolerance;
    const bool found = before.size() == 1 &&
                       before.front().end - before.front().start < tolerance &&
                       (p.next < 0.0 || p.next - p.rise > 2.0 * tolerance) &&
                       !GapStartsWithin(gaps, p.rise, slotEnd);
    if (cadenceNext && found) {
        rise = before.front().start;
    } else if (cadenceNext && shortPulse) {
        const double timed = p.fall - width;
        const ByteGap* gap = Nearest(before, timed);
        if (gap != nullptr && Distance(*gap, timed) <= tolerance) {
            rise = std::clamp(timed, gap->start, gap->end);
        } else if (timed > p.lastOff) {
            rise = timed;
        }
    }
    return rise;
}

std::vector<double> TimedRisingEdges(const columns::TimeColumn& positions,
                                     std::span<const float> values,
                                     std::span<const Rejection> marks,
                                     std::span<const ByteGap> gaps) {
    std::vector<StatePulse> pulses;
    std::vector<double> spacings;
    double previous = -1.0;
    float last = 0.0F;
    double lastOff = -1.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!marks.empty() && marks[i] != Rejection::None) continue;
        if (previous >= 0.0) spacings.push_back(positions[i] - previous);
        if (!pulses.empty() && pulses.back().rise == previous) pulses.back().next = positions[i];
        previous = positions[i];
        if (values[i] == 1.0F && last == 0.0F) pulses.push_back({lastOff, positions[i]});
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
    for (const StatePulse& p : pulses) edges.push_back(TimedRise(p, timing, gaps));
    return edges;
}

std::vector<std::uint64_t> TimedPulseEdges(const columns::TimeColumn& offsets,
                                           std::span<const float> values,
                                           std::span<const Rejection> marks,
                                           std::span<const ByteGap> gaps, const TimeBase& first) {
    std::vector<double> seconds(offsets.begin(), offsets.end());
    first.convert(seconds, 0.0);
    std::vector<ByteGap> gapSeconds;
    gapSeconds.reserve(gaps.size());
    for (const ByteGap& g : gaps) {
        gapSeconds.push_back({first.seconds(static_cast<std::uint64_t>(g.start)),
                              first.seconds(static_cast<std::uint64_t>(g.end))});
    }
    std::vector<std::uint64_t> edges;
    edges.reserve(offsets.size() / 8);
    for (const double rise : TimedRisingEdges(seconds, values, marks, gapSeconds)) {
        // Between the samples on either side (the seconds never decrease with the offset): the
        // first offset at or after the moment; a sample's own offset when it is the edge.
        const auto next = static_cast<std::size_t>(
            std::lower_bound(seconds.begin(), seconds.end(), rise) - seconds.begin());
        auto lo = next > 0 ? static_cast<std::uint64_t>(offsets[next - 1]) : 0;
        auto hi = next < offsets.size() ? static_cast<std::uint64_t>(offsets[next]) : lo;
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            if (first.seconds(mid) < rise) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        edges.push_back(lo);
    }
    return edges;
}

}  // namespace session
