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
// read times (each record's last byte arrived at its read time), or else the line's nominal byte
// rate, bit/s / 10.

#include <cstdint>
#include <span>
#include <vector>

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

class TimeBase {
  public:
    // Piecewise linear through `anchors` (at least two, offsets strictly increasing, seconds
    // never decreasing), extrapolated at both ends with the rate of the end intervals.
    TimeBase(std::vector<TimeAnchor> anchors, TimeSource source);
    // bytesPerSecond > 0: offset 0 at 0 s.
    TimeBase(double bytesPerSecond, TimeSource source);

    [[nodiscard]] double seconds(std::uint64_t offset) const;
    // Turns stream offsets (held as doubles, ascending) into seconds minus `shift`, in place.
    void convert(std::span<double> offsets, double shift) const;

    [[nodiscard]] TimeSource source() const { return m_source; }
    [[nodiscard]] std::span<const TimeAnchor> anchors() const { return m_anchors; }

  private:
    [[nodiscard]] double along(std::size_t segment, double offset) const;

    std::vector<TimeAnchor> m_anchors;  // at least two
    TimeSource m_source;
};

// The anchors of the time pulse's rising edges (stream offsets of the messages that rose), with
// false edges left out and lost seconds counted as above; the first kept edge is 0 s. Empty
// with fewer than two edges.
[[nodiscard]] std::vector<TimeAnchor> PulseAnchors(std::span<const std::uint64_t> edges);

// The time base of a stream: time pulse edges, else read anchors (record end offsets against
// read times; used when at least two exist and the times advance), else bitsPerSecond / 10 bytes
// a second (115200 bit/s when 0).
[[nodiscard]] TimeBase MakeTimeBase(std::span<const std::uint64_t> pulseEdges,
                                    std::span<const TimeAnchor> readAnchors,
                                    std::uint32_t bitsPerSecond);

inline constexpr std::uint32_t kDefaultBitsPerSecond = 115200;

}  // namespace session
