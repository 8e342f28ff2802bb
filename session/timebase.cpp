// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/timebase.h"

#include "session/plausibility.h"

#include <algorithm>
#include <cmath>

namespace session {

namespace {

constexpr double kAnchorSpacing = 0.01;  // seconds between read anchors kept

// Cuts every stretch to what it may count (see the header), with the head from offset 0 and the
// tail to the stream's last byte added when `streamBytes` is known. `anchors`: at least two.
struct Bounded {
    std::vector<TimeAnchor> anchors;
    std::uint64_t stretches = 0;
    double seconds = 0.0;
};

Bounded bound(const std::vector<TimeAnchor>& anchors, double lineBytesPerSecond,
              std::uint64_t streamBytes) {
    Bounded out;
    const auto allowed = [&](std::uint64_t bytes, double seconds) {
        const double most =
            std::max(kMaxStretchSeconds, static_cast<double>(bytes) / lineBytesPerSecond);
        if (seconds <= most) return seconds;
        ++out.stretches;
        out.seconds += seconds - most;
        return most;
    };
    out.anchors.reserve(anchors.size() + 2);
    // From 0 s: read times may be as large as 2^63 us, where a double holds milliseconds only.
    out.anchors.push_back({anchors.front().offset, 0.0});
    for (std::size_t k = 1; k < anchors.size(); ++k) {
        const double step = anchors[k].seconds - anchors[k - 1].seconds;
        out.anchors.push_back(
            {anchors[k].offset, out.anchors.back().seconds +
                                    allowed(anchors[k].offset - anchors[k - 1].offset, step)});
    }
    if (streamBytes == 0) return out;
    // Seconds a byte at the rate of the interval from a to b.
    const auto rate = [](const TimeAnchor& a, const TimeAnchor& b) {
        return (b.seconds - a.seconds) /
               (static_cast<double>(b.offset) - static_cast<double>(a.offset));
    };
    std::vector<TimeAnchor>& a = out.anchors;
    if (a.front().offset > 0) {
        const double head = static_cast<double>(a.front().offset) * rate(a[0], a[1]);
        const double seconds = allowed(a.front().offset, head);
        a.insert(a.begin(), TimeAnchor{0, a.front().seconds - seconds});
    }
    const std::uint64_t last = streamBytes - 1;
    if (last > a.back().offset) {
        const double tail =
            static_cast<double>(last - a.back().offset) * rate(a[a.size() - 2], a.back());
        const double seconds = allowed(last - a.back().offset, tail);
        a.push_back({last, a.back().seconds + seconds});
    }
    return out;
}

}  // namespace

std::uint32_t UsableBitsPerSecond(std::uint32_t bitsPerSecond) {
    return bitsPerSecond >= kMinBitsPerSecond && bitsPerSecond <= kMaxBitsPerSecond
               ? bitsPerSecond
               : kDefaultBitsPerSecond;
}

TimeBase::TimeBase(std::vector<TimeAnchor> anchors, TimeSource source, std::uint64_t stretchesCut,
                   double secondsCut)
    : m_anchors(std::move(anchors)),
      m_source(source),
      m_stretchesCut(stretchesCut),
      m_secondsCut(secondsCut) {
    if (m_anchors.size() < 2) m_anchors = {{0, 0.0}, {kDefaultBitsPerSecond / 10, 1.0}};
}

TimeBase::TimeBase(double bytesPerSecond, TimeSource source)
    : m_anchors{{0, 0.0}, {1000000, 1000000.0 / bytesPerSecond}}, m_source(source) {}

double TimeBase::seconds(std::uint64_t offset) const {
    // The segment whose start is the last anchor at or before the offset, limited to the ends.
    const auto after = std::upper_bound(
        m_anchors.begin(), m_anchors.end(), offset,
        [](std::uint64_t value, const TimeAnchor& anchor) { return value < anchor.offset; });
    std::size_t segment =
        after == m_anchors.begin() ? 0 : static_cast<std::size_t>(after - m_anchors.begin()) - 1;
    segment = std::min(segment, m_anchors.size() - 2);
    return this->segment(segment).at(static_cast<double>(offset));
}

void TimeBase::convert(std::span<double> offsets, double shift) const {
    // Segment by segment: its constants once, then every offset before its end, with the one
    // formula of columns::TimeSegment, so that seconds(), convert() and scale() agree bit for bit.
    const std::size_t last = m_anchors.size() - 2;
    std::size_t i = 0;
    for (std::size_t k = 0; k <= last && i < offsets.size(); ++k) {
        const columns::TimeSegment segment = this->segment(k);
        std::size_t end = offsets.size();
        if (k < last) {
            const double next = static_cast<double>(m_anchors[k + 1].offset);
            end = static_cast<std::size_t>(
                std::lower_bound(offsets.begin() + static_cast<std::ptrdiff_t>(i), offsets.end(),
                                 next) -
                offsets.begin());
        }
        for (; i < end; ++i) offsets[i] = segment.at(offsets[i]) - shift;
    }
}

columns::TimeScale TimeBase::scale(double shift) const {
    columns::TimeScale out;
    out.segments.clear();
    out.segments.reserve(m_anchors.size() - 1);
    out.bounds.reserve(m_anchors.size() - 2);
    for (std::size_t k = 0; k + 1 < m_anchors.size(); ++k) {
        out.segments.push_back(segment(k));
        if (k > 0) out.bounds.push_back(m_anchors[k].offset);
    }
    out.shift = shift;
    return out;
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
                      std::span<const TimeAnchor> readAnchors, std::uint32_t bitsPerSecond,
                      std::uint64_t streamBytes) {
    const double lineBytesPerSecond = UsableBitsPerSecond(bitsPerSecond) / 10.0;
    const auto make = [&](const std::vector<TimeAnchor>& anchors, TimeSource source) {
        Bounded bounded = bound(anchors, lineBytesPerSecond, streamBytes);
        return TimeBase(std::move(bounded.anchors), source, bounded.stretches, bounded.seconds);
    };
    const std::vector<TimeAnchor> pulses = PulseAnchors(pulseEdges);
    if (pulses.size() >= 2) return make(pulses, TimeSource::TimePulse);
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
        if (reads.size() >= 2) return make(reads, TimeSource::ReadTimes);
    }
    return TimeBase(lineBytesPerSecond, TimeSource::LineSpeed);
}

void TimeCollector::timePulse(std::uint64_t offset, double value) {
    AddState(m_pulseRuns, static_cast<float>(value) == 1.0F ? 1 : 0, offset);
}

void TimeCollector::record(std::uint64_t first, std::uint64_t count, std::int64_t micros,
                           std::uint32_t bitsPerSecond) {
    if (count == 0 || micros < 0) return;
    const double read = static_cast<double>(micros) * 1e-6;
    const double seconds = m_haveRecord ? std::max(read, m_lastSeconds) : read;
    const std::uint64_t end = first + count - 1;
    // The record's bytes came over the line just before it was read: after a quiet line its
    // first byte is anchored at the earliest the line allows, so that the quiet time lies
    // between the records, not across this one's bytes.
    bool quietBefore = false;
    if (m_haveRecord && count > 1) {
        const double lineSeconds =
            static_cast<double>(count) / (UsableBitsPerSecond(bitsPerSecond) / 10.0);
        const double start = std::max(m_lastSeconds, seconds - lineSeconds);
        if (start - m_lastSeconds >= kAnchorSpacing) {
            if (!m_lastKept) m_readAnchors.push_back({m_lastEnd, m_lastSeconds});
            m_readAnchors.push_back({first, start});
            quietBefore = true;
        }
    }
    m_lastKept = quietBefore || m_readAnchors.empty() ||
                 seconds - m_readAnchors.back().seconds >= kAnchorSpacing;
    if (m_lastKept) m_readAnchors.push_back({end, seconds});
    m_haveRecord = true;
    m_lastEnd = end;
    m_lastSeconds = seconds;
}

TimeBase TimeCollector::make(std::uint32_t bitsPerSecond, std::uint64_t streamBytes) const {
    // The first message of a run of "on" after "off", the dropped runs left out (as RisingEdges).
    const std::vector<std::size_t> dropped = FlagGlitchRuns(m_pulseRuns);
    std::vector<std::uint64_t> edges;
    int last = 0;
    for (std::size_t r = 0, d = 0; r < m_pulseRuns.size(); ++r) {
        if (d < dropped.size() && dropped[d] == r) {
            ++d;
            continue;
        }
        if (m_pulseRuns[r].state == 1 && last == 0) edges.push_back(m_pulseRuns[r].first);
        last = m_pulseRuns[r].state;
    }
    return MakeTimeBase(edges, m_readAnchors, bitsPerSecond, streamBytes);
}

}  // namespace session
