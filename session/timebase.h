// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session's clock: the time of each byte of the stream, from its offset in the stream.
//
// The unit's own clock comes first: the rising edges of the time pulse (type 13 going 0 -> 1,
// the state before the stream counting as 0) are one second apart, and a byte between two edges
// gets its time by interpolation of its offset; before the first and after the last edge the
// neighbouring interval's rate extrapolates. An edge closer than half the median spacing to the
// edge kept before it is taken for a false message and left out; a spacing of about n median
// spacings counts as n seconds (edges lost to damage). With fewer than two edges: the capture's
// read times (each record's last byte arrived at its read time, its first no earlier than the
// line's speed allows), or else the line's nominal byte rate, bit/s / 10.
//
// No stretch between two anchors, nor before the first or after the last, counts more than
// kMaxStretchSeconds, or the time its bytes take at the line's speed when that is longer: a
// stretch without data (a read-time jump, edges missing over a long stretch, a rate
// extrapolated over a long head or tail) is cut to that, and counted in stretchesCut().

#include <cstdint>
#include <span>
#include <vector>

#include "columns/timecolumn.h"
#include "session/plausibility.h"

namespace session {

enum class TimeSource {
    TimePulse,  // the unit's time pulse
    ReadTimes,  // the recorder's read times
    LineSpeed,  // the nominal byte rate of the line
};

struct TimeAnchor {
    std::uint64_t offset = 0;  // stream offset of a byte
    double seconds = 0.0;      // its time
};

inline constexpr std::uint32_t kDefaultBitsPerSecond = 115200;
// The speeds a serial line runs at: a capture header's speed outside them is taken as unknown.
inline constexpr std::uint32_t kMinBitsPerSecond = 300;
inline constexpr std::uint32_t kMaxBitsPerSecond = 4000000;
// The longest a stretch of the stream without data counts (see above).
inline constexpr double kMaxStretchSeconds = 60.0;

// `bitsPerSecond` when it is a line speed, else kDefaultBitsPerSecond (also for 0, unknown).
[[nodiscard]] std::uint32_t UsableBitsPerSecond(std::uint32_t bitsPerSecond);

class TimeBase {
  public:
    // Piecewise linear through `anchors` (at least two, offsets strictly increasing, seconds
    // never decreasing), extrapolated at both ends with the rate of the end intervals. The cuts
    // are what the anchors left out (see above).
    TimeBase(std::vector<TimeAnchor> anchors, TimeSource source, std::uint64_t stretchesCut = 0,
             double secondsCut = 0.0);
    // bytesPerSecond > 0: offset 0 at 0 s.
    TimeBase(double bytesPerSecond, TimeSource source);

    [[nodiscard]] double seconds(std::uint64_t offset) const;
    // Turns stream offsets (held as doubles, ascending) into seconds minus `shift`, in place.
    void convert(std::span<double> offsets, double shift) const;
    // The same times as a scale for compact time columns: each offset's time, minus `shift`,
    // bit for bit as convert() and seconds() give it.
    [[nodiscard]] columns::TimeScale scale(double shift) const;

    [[nodiscard]] TimeSource source() const { return m_source; }
    [[nodiscard]] std::span<const TimeAnchor> anchors() const { return m_anchors; }
    // Stretches cut to kMaxStretchSeconds (or their bytes' time), and the seconds left out.
    [[nodiscard]] std::uint64_t stretchesCut() const { return m_stretchesCut; }
    [[nodiscard]] double secondsCut() const { return m_secondsCut; }

  private:
    [[nodiscard]] columns::TimeSegment segment(std::size_t k) const {
        return columns::TimeSegment::Between(m_anchors[k].offset, m_anchors[k].seconds,
                                             m_anchors[k + 1].offset, m_anchors[k + 1].seconds);
    }

    std::vector<TimeAnchor> m_anchors;  // at least two
    TimeSource m_source;
    std::uint64_t m_stretchesCut = 0;
    double m_secondsCut = 0.0;
};

// The anchors of the time pulse's rising edges (stream offsets of the messages that rose), with
// false edges left out and lost seconds counted as above; the first kept edge is 0 s. Empty
// with fewer than two edges.
[[nodiscard]] std::vector<TimeAnchor> PulseAnchors(std::span<const std::uint64_t> edges);

// The time base of a stream: time pulse edges, else read anchors (stream offsets against read
// times; used when at least two exist and the times advance), else bitsPerSecond / 10 bytes a
// second (UsableBitsPerSecond). `streamBytes` (0: unknown) bounds the head before the first
// anchor and the tail after the last; without it they are extrapolated unbounded.
[[nodiscard]] TimeBase MakeTimeBase(std::span<const std::uint64_t> pulseEdges,
                                    std::span<const TimeAnchor> readAnchors,
                                    std::uint32_t bitsPerSecond, std::uint64_t streamBytes = 0);

// What the time base of a stream is made of, gathered as the stream is read: the time pulse's
// rising edges and, for a capture, its records' read times (kept 10 ms apart at most, with the
// start of a record that follows a quiet line). One collector for every reader of a stream, so
// that they all give a stream the same times.
class TimeCollector {
  public:
    // A message of the time pulse at `offset` with the state `value` (0 or 1).
    void timePulse(std::uint64_t offset, double value);
    // A capture record: `count` bytes from stream offset `first`, read at `micros` (>= 0) on a
    // line of `bitsPerSecond` (the capture header's; UsableBitsPerSecond applies).
    void record(std::uint64_t first, std::uint64_t count, std::int64_t micros,
                std::uint32_t bitsPerSecond);
    // `bitsPerSecond`: the line speed for the nominal time base (the capture header's, or the
    // one given for a raw file); `streamBytes`: the stream's length.
    // The pulse's rising edges are those of its states after the plausibility rule for lone
    // states (MarkFlagGlitches), as a Session of the same bytes takes them.
    [[nodiscard]] TimeBase make(std::uint32_t bitsPerSecond, std::uint64_t streamBytes) const;

    [[nodiscard]] std::span<const TimeAnchor> readAnchors() const { return m_readAnchors; }

  private:
    std::vector<StateRun> m_pulseRuns;  // the time pulse's states, first: stream offset
    std::vector<TimeAnchor> m_readAnchors;
    bool m_haveRecord = false;
    bool m_lastKept = false;      // the last record's end is an anchor
    std::uint64_t m_lastEnd = 0;  // the last record's last byte
    double m_lastSeconds = 0.0;   // and its read time (never decreasing)
};

}  // namespace session
