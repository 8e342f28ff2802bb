// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lap edges and lap times: the one place that says where a lap starts and how long it took.
//
// A lap starts at a rising edge of the lap beacon (type 12 going 0 -> 1, the state before the
// stream counting as 0) and ends at the next one; its times are the stream's time base (the
// unit's time pulse, else the recorder's read times, else the line speed) at the offsets of
// the two edge messages. A recorded session computes them once it is loaded
// (Session::lapStarts(), Session::laps(), both built with LapsFromStarts); a live line times
// them as it arrives with LiveLapClock, which applies the same time base to the same edges, so
// that the monitor's last lap reads what the session of its recording reads.
//
// Distance along a lap, sector times and lap statistics are engineering's (engineering/laps.h).

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "live/messagetypes.h"
#include "live/protocol.h"
#include "session/edgetiming.h"
#include "session/liveplausibility.h"
#include "session/timebase.h"

namespace session {

// A complete lap: from one rising edge of the lap beacon to the next.
struct Lap {
    int number = 0;         // 1, 2, ...; lap 0 (before the first edge) is never complete
    double start = 0.0;     // seconds, session time
    double duration = 0.0;  // seconds
    [[nodiscard]] double end() const { return start + duration; }
};

// The complete laps between consecutive edges (seconds, ascending): lap n from starts[n - 1] to
// starts[n]. Fewer than two edges: none.
[[nodiscard]] std::vector<Lap> LapsFromStarts(std::span<const double> starts);

// Read anchors (a read's last byte against its read time) closer than this to the one kept
// before are left out: the time base of a capture's read times, live or loaded.
inline constexpr double kReadAnchorSpacing = 0.01;  // seconds

// Rising edges of a state message (lap beacon, time pulse): 1 after 0, the state before the
// stream counting as 0.
class RisingEdge {
  public:
    // True when `value` rises.
    bool next(double value) {
        const bool rose = value == 1.0 && m_last == 0.0;
        m_last = value;
        return rose;
    }
    void reset() { m_last = 0.0; }

  private:
    double m_last = 0.0;
};

// Laps of a live stream as its bytes arrive, timed as the session loaded from the same stream
// times them, a rise of the beacon whose message was lost included (session/edgetiming.h: one
// usual pulse width before its fall). The last lap is known once the time base reaches past its
// closing edge and that edge's fall: with the time pulse, at the next rising edge of the pulse
// (within a second of the fall); with read times, at the next read anchor. Nothing is kept per
// message; the pulse edges (8 bytes a second) are kept for the time base's median spacing, the
// beacon's pulses (one a lap) for their usual width, the spacings of its last kBeaconSpacings
// messages for its cadence, read anchors only from the last lap on.
//
// The beacon's and the pulse's messages pass the plausibility rules first, as a loaded session's
// do (LivePlausibility): a false lone state neither splits a lap nor adds a pulse edge. A state
// waits for the next one or two of its type (at most LivePlausibility::kMaxHoldSeconds of read
// time), so the clock hears of an edge that much later; the edge keeps the time of the read that
// brought it.
class LiveLapClock {
  public:
    static constexpr std::size_t kBeaconSpacings = 1024;

    LiveLapClock();
    // The judge's sink refers to the clock.
    LiveLapClock(const LiveLapClock&) = delete;
    LiveLapClock& operator=(const LiveLapClock&) = delete;

    // A message decoded from the stream at stream offset `offset` (StreamScanner's offsets).
    void message(const live::LiveMessage& message, std::uint64_t offset);
    // A read of the line ended: its last byte (stream offset `lastByte`) arrived at `seconds`
    // (any steady clock).
    void read(std::uint64_t lastByte, double seconds);
    // The line was broken off: the pulse must rise twice again before it times a lap, and a lap
    // across the break is timed by the read times of its edges.
    void restartStream();

    [[nodiscard]] int completeLaps() const { return m_laps; }
    // The last complete lap's duration in seconds; nullopt before the first, or while its time
    // is not known yet.
    [[nodiscard]] std::optional<double> lastLapSeconds() const { return m_lastLap; }

  private:
    struct Edge {
        std::uint64_t offset = 0;
        double readSeconds = 0.0;  // of the read that brought it, for a lap across a break
        int segment = 0;           // stream restarts before it
        std::size_t pulse = 0;     // its pulse in m_beaconPulses
    };
    void closeEdges(double seconds);
    // Times the last lap once the time base reaches past its end (or `now`, with what it has).
    void settle(bool now);
    void beaconMessage(double value, std::uint64_t offset);
    void judged(const JudgedSample& sample);
    [[nodiscard]] double readSecondsOf(std::uint64_t offset, double fallback) const;

    LivePlausibility m_judge;
    // Offsets of the messages the judge holds, in their order: lap beacon, time pulse.
    std::deque<std::uint64_t> m_beaconHeld;
    std::deque<std::uint64_t> m_pulseHeld;
    // Reads (last byte, seconds) from the one that brought the oldest held message on.
    std::deque<std::pair<std::uint64_t, double>> m_reads;

    RisingEdge m_pulse;
    RisingEdge m_beacon;
    std::vector<std::uint64_t> m_pulseEdges;  // of the current segment
    std::vector<TimeAnchor> m_readAnchors;    // of the current segment, from the lap's start on
    double m_lastReadSeconds = 0.0;
    std::vector<Edge> m_pendingEdges;  // beacon edges in the last read, stamped at its end
    std::optional<Edge> m_lapStart;    // the edge that opened the running lap
    std::optional<Edge> m_lapEnd;      // the edge that closed the last lap, until it is timed
    std::optional<Edge> m_lapEndStart;
    // The beacon in the current segment, in stream offsets: its pulses (-1: none), the spacings
    // of its last messages (from, to), its last message and its last "off".
    std::vector<StatePulse> m_beaconPulses;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_beaconSpacings;
    std::optional<std::uint64_t> m_beaconLast;
    double m_beaconValue = 0.0;
    double m_beaconLastOff = -1.0;
    int m_segment = 0;
    int m_laps = 0;
    std::optional<double> m_lastLap;
};

}  // namespace session
