// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/laps.h"

#include <algorithm>

namespace session {

namespace {

// Read anchors before the one at or before `offset` are not needed to time from `offset` on;
// they are dropped in bulk, seldom.
constexpr std::size_t kPruneAnchors = 4096;

}  // namespace

std::vector<Lap> LapsFromStarts(std::span<const double> starts) {
    std::vector<Lap> laps;
    if (starts.size() < 2) return laps;
    laps.reserve(starts.size() - 1);
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        laps.push_back({static_cast<int>(k) + 1, starts[k], starts[k + 1] - starts[k]});
    }
    return laps;
}

void LiveLapClock::message(const live::LiveMessage& message, std::uint64_t offset) {
    if (message.TypeCode == live::code(live::MessageType::TimePulse)) {
        if (m_pulse.next(message.Values[0])) m_pulseEdges.push_back(offset);
    } else if (message.TypeCode == live::code(live::MessageType::LapBeacon)) {
        if (m_beacon.next(message.Values[0])) m_pendingEdges.push_back({offset, 0.0, m_segment});
    }
}

void LiveLapClock::read(std::uint64_t lastByte, double seconds) {
    m_lastReadSeconds = seconds;
    if (m_readAnchors.empty() || seconds - m_readAnchors.back().seconds >= kReadAnchorSpacing) {
        m_readAnchors.push_back({lastByte, seconds});
    }
    closeEdges(seconds);
    settle(false);

    // Keep the anchors from the earliest edge still to be timed on.
    const std::uint64_t needed = m_lapEnd     ? m_lapEndStart->offset
                                 : m_lapStart ? m_lapStart->offset
                                              : lastByte;
    const auto after = std::upper_bound(
        m_readAnchors.begin(), m_readAnchors.end(), needed,
        [](std::uint64_t value, const TimeAnchor& anchor) { return value < anchor.offset; });
    const auto drop = after == m_readAnchors.begin() ? 0 : after - m_readAnchors.begin() - 1;
    if (static_cast<std::size_t>(drop) >= kPruneAnchors) {
        m_readAnchors.erase(m_readAnchors.begin(), m_readAnchors.begin() + drop);
    }
}

void LiveLapClock::closeEdges(double seconds) {
    for (Edge& edge : m_pendingEdges) {
        edge.readSeconds = seconds;
        if (m_lapStart) {
            // A lap still waiting for its time gets what the time base says now.
            settle(true);
            ++m_laps;
            m_lastLap.reset();
            m_lapEnd = edge;
            m_lapEndStart = m_lapStart;
        }
        m_lapStart = edge;
    }
    m_pendingEdges.clear();
}

void LiveLapClock::settle(bool now) {
    if (!m_lapEnd) return;
    const Edge& start = *m_lapEndStart;
    const Edge& end = *m_lapEnd;
    if (start.segment != end.segment) {
        m_lastLap = end.readSeconds - start.readSeconds;
        m_lapEnd.reset();
        return;
    }
    const TimeBase base = MakeTimeBase(m_pulseEdges, m_readAnchors, 0);
    // Until an anchor lies beyond the closing edge, its time would be extrapolated.
    if (!now && base.source() != TimeSource::LineSpeed &&
        base.anchors().back().offset < end.offset) {
        return;
    }
    m_lastLap = base.seconds(end.offset) - base.seconds(start.offset);
    m_lapEnd.reset();
}

void LiveLapClock::restartStream() {
    closeEdges(m_lastReadSeconds);
    settle(true);
    ++m_segment;
    m_pulse.reset();
    m_pulseEdges.clear();
    m_readAnchors.clear();
}

}  // namespace session
