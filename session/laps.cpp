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

LiveLapClock::LiveLapClock() : m_judge([this](const JudgedSample& s) { judged(s); }) {}

void LiveLapClock::message(const live::LiveMessage& message, std::uint64_t offset) {
    if (message.TypeCode == live::code(live::MessageType::TimePulse)) {
        m_pulseHeld.push_back(offset);
    } else if (message.TypeCode == live::code(live::MessageType::LapBeacon)) {
        m_beaconHeld.push_back(offset);
    } else {
        return;
    }
    // Its read's time is not known yet: the judge reads the last one's.
    m_judge.add(message, m_lastReadSeconds);
}

// Only accepted states reach the edges; a rejected one is as if it never came.
void LiveLapClock::judged(const JudgedSample& sample) {
    const bool pulse = sample.typeCode == live::code(live::MessageType::TimePulse);
    std::deque<std::uint64_t>& held = pulse ? m_pulseHeld : m_beaconHeld;
    if (held.empty()) return;  // the judge gives back only what it was given
    const std::uint64_t offset = held.front();
    held.pop_front();
    if (sample.why != Rejection::None) return;
    if (pulse) {
        if (m_pulse.next(sample.values[0])) m_pulseEdges.push_back(offset);
    } else {
        beaconMessage(sample.values[0], offset);
    }
}

// As TimedRisingEdges gathers a state's pulses.
void LiveLapClock::beaconMessage(double value, std::uint64_t offset) {
    if (m_beaconLast) {
        if (m_beaconSpacings.size() >= 2 * kBeaconSpacings) {
            m_beaconSpacings.erase(m_beaconSpacings.begin(),
                                   m_beaconSpacings.end() - kBeaconSpacings);
        }
        m_beaconSpacings.emplace_back(*m_beaconLast, offset);
    }
    m_beaconLast = offset;
    const auto at = static_cast<double>(offset);
    if (m_beacon.next(value)) {
        m_pendingEdges.push_back({offset, 0.0, m_segment, m_beaconPulses.size()});
        m_beaconPulses.push_back({m_beaconLastOff, at, -1.0});
    }
    if (static_cast<float>(value) == 0.0F) {
        if (static_cast<float>(m_beaconValue) == 1.0F && !m_beaconPulses.empty() &&
            m_beaconPulses.back().fall < 0.0) {
            m_beaconPulses.back().fall = at;
        }
        m_beaconLastOff = at;
    }
    m_beaconValue = value;
}

void LiveLapClock::read(std::uint64_t lastByte, double seconds) {
    seconds = std::max(seconds, m_lastReadSeconds);  // the judge's times never go back
    m_lastReadSeconds = seconds;
    if (m_readAnchors.empty() || seconds - m_readAnchors.back().seconds >= kReadAnchorSpacing) {
        m_readAnchors.push_back({lastByte, seconds});
    }
    m_reads.emplace_back(lastByte, seconds);
    m_judge.expire(seconds);
    closeEdges(seconds);
    settle(false);

    // Keep the reads from the one that brought the oldest held message on.
    std::optional<std::uint64_t> oldest;
    if (!m_beaconHeld.empty()) oldest = m_beaconHeld.front();
    if (!m_pulseHeld.empty()) {
        oldest = std::min(oldest.value_or(m_pulseHeld.front()), m_pulseHeld.front());
    }
    while (!m_reads.empty() && (!oldest || m_reads.front().first < *oldest)) m_reads.pop_front();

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

double LiveLapClock::readSecondsOf(std::uint64_t offset, double fallback) const {
    const auto read = std::find_if(m_reads.begin(), m_reads.end(),
                                   [offset](const auto& r) { return r.first >= offset; });
    return read == m_reads.end() ? fallback : read->second;
}

void LiveLapClock::closeEdges(double seconds) {
    for (Edge& edge : m_pendingEdges) {
        edge.readSeconds = readSecondsOf(edge.offset, seconds);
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
    // The beacon in seconds of the time base (from the segment's start, so that -1 stays none).
    const double shift = base.seconds(0);
    const auto seconds = [&](double offset) {
        return offset < 0.0 ? -1.0 : base.seconds(static_cast<std::uint64_t>(offset)) - shift;
    };
    std::vector<StatePulse> pulses;
    pulses.reserve(m_beaconPulses.size());
    for (const StatePulse& p : m_beaconPulses) {
        pulses.push_back({seconds(p.lastOff), seconds(p.rise), seconds(p.fall)});
    }
    std::vector<double> spacings;
    spacings.reserve(m_beaconSpacings.size());
    for (const auto& [from, to] : m_beaconSpacings) {
        spacings.push_back(base.seconds(to) - base.seconds(from));
    }
    const PulseTiming timing = TimingOfPulses(pulses, std::move(spacings));
    // A closing edge whose rise may have been lost is timed by its fall: wait for the fall, and
    // for an anchor beyond it.
    const double fall = m_beaconPulses[end.pulse].fall;
    if (!now && MayHaveLostItsRise(pulses[end.pulse], timing) &&
        (fall < 0.0 || (base.source() != TimeSource::LineSpeed &&
                        base.anchors().back().offset < static_cast<std::uint64_t>(fall)))) {
        return;
    }
    m_lastLap = TimedRise(pulses[end.pulse], timing) - TimedRise(pulses[start.pulse], timing);
    m_lapEnd.reset();
}

void LiveLapClock::restartStream() {
    m_judge.finish();  // the stream's end judges what waits
    closeEdges(m_lastReadSeconds);
    m_reads.clear();
    settle(true);
    ++m_segment;
    m_pulse.reset();
    m_pulseEdges.clear();
    m_readAnchors.clear();
    m_beaconPulses.clear();
    m_beaconSpacings.clear();
    m_beaconLast.reset();
    m_beaconLastOff = -1.0;
}

}  // namespace session
