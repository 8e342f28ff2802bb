// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/timebase.h"

#include <algorithm>
#include <cmath>

namespace session {

TimeBase::TimeBase(std::vector<TimeAnchor> anchors, TimeSource source)
    : m_anchors(std::move(anchors)), m_source(source) {
    if (m_anchors.size() < 2) m_anchors = {{0, 0.0}, {kDefaultBitsPerSecond / 10, 1.0}};
}

TimeBase::TimeBase(double bytesPerSecond, TimeSource source)
    : m_anchors{{0, 0.0}, {1000000, 1000000.0 / bytesPerSecond}}, m_source(source) {}

double TimeBase::along(std::size_t segment, double offset) const {
    const TimeAnchor& a = m_anchors[segment];
    const TimeAnchor& b = m_anchors[segment + 1];
    const double a0 = static_cast<double>(a.offset);
    const double span = static_cast<double>(b.offset) - a0;
    return a.seconds + (offset - a0) * (b.seconds - a.seconds) / span;
}

double TimeBase::seconds(std::uint64_t offset) const {
    // The segment whose start is the last anchor at or before the offset, limited to the ends.
    const auto after = std::upper_bound(
        m_anchors.begin(), m_anchors.end(), offset,
        [](std::uint64_t value, const TimeAnchor& anchor) { return value < anchor.offset; });
    std::size_t segment =
        after == m_anchors.begin() ? 0 : static_cast<std::size_t>(after - m_anchors.begin()) - 1;
    segment = std::min(segment, m_anchors.size() - 2);
    return along(segment, static_cast<double>(offset));
}

void TimeBase::convert(std::span<double> offsets, double shift) const {
    std::size_t segment = 0;
    const std::size_t last = m_anchors.size() - 2;
    for (double& value : offsets) {
        while (segment < last && value >= static_cast<double>(m_anchors[segment + 1].offset)) {
            ++segment;
        }
        value = along(segment, value) - shift;
    }
}

std::vector<TimeAnchor> PulseAnchors(std::span<const std::uint64_t> edges) {
    std::vector<TimeAnchor> anchors;
    if (edges.size() < 2) return anchors;
    std::vector<double> gaps;
    gaps.reserve(edges.size() - 1);
    for (std::size_t k = 1; k < edges.size(); ++k) {
        gaps.push_back(static_cast<double>(edges[k] - edges[k - 1]));
    }
    const auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
    std::nth_element(gaps.begin(), middle, gaps.end());
    const double median = *middle;

    anchors.push_back({edges[0], 0.0});
    for (std::size_t k = 1; k < edges.size(); ++k) {
        const double gap = static_cast<double>(edges[k] - anchors.back().offset);
        if (gap < 0.5 * median) continue;  // a false edge
        const double seconds = std::max(1.0, std::round(gap / median));
        anchors.push_back({edges[k], anchors.back().seconds + seconds});
    }
    if (anchors.size() < 2) anchors.clear();
    return anchors;
}

TimeBase MakeTimeBase(std::span<const std::uint64_t> pulseEdges,
                      std::span<const TimeAnchor> readAnchors, std::uint32_t bitsPerSecond) {
    std::vector<TimeAnchor> pulses = PulseAnchors(pulseEdges);
    if (pulses.size() >= 2) return TimeBase(std::move(pulses), TimeSource::TimePulse);
    if (readAnchors.size() >= 2 && readAnchors.back().seconds > readAnchors.front().seconds) {
        // Times never go back and offsets always advance; a record of a later read cannot
        // have arrived earlier.
        std::vector<TimeAnchor> reads;
        reads.reserve(readAnchors.size());
        for (const TimeAnchor& anchor : readAnchors) {
            if (!reads.empty() && anchor.offset <= reads.back().offset) continue;
            const double seconds =
                reads.empty() ? anchor.seconds : std::max(anchor.seconds, reads.back().seconds);
            reads.push_back({anchor.offset, seconds});
        }
        if (reads.size() >= 2) return TimeBase(std::move(reads), TimeSource::ReadTimes);
    }
    const std::uint32_t bits = bitsPerSecond > 0 ? bitsPerSecond : kDefaultBitsPerSecond;
    return TimeBase(bits / 10.0, TimeSource::LineSpeed);
}

}  // namespace session
