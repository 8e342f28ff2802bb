// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an on/off state (lap beacon, time pulse) rose, when the message of its rising edge was
// lost. The unit sends such a state at a steady cadence and, besides, one message at each edge,
// at the moment of the edge; its pulses last the same time every time. When the line takes the
// message of a rising edge, the first "on" left is the next message of the cadence, up to one
// cadence later, and a lap or a second timed there is late by as much. The falling edge of the
// same pulse still tells where it rose: one pulse width earlier, the width the stream's other
// pulses show. That moment must lie between the last accepted "off" and the first accepted "on",
// and is taken only then. The widths are steady in time, not in bytes (the stream's byte rate
// follows its mix of messages): the positions are seconds of the stream's time base.
//
// Noise changes bytes, never their number: the lost message's bytes are still in the stream, in
// a stretch of bytes that framed no message between the last "off" and the first "on". Where
// such stretches are known, the rise is placed in the one nearest to where the fall put it,
// which the width (steady only within a few milliseconds) cannot do as closely.

#include <cstdint>
#include <span>
#include <vector>

#include "columns/timecolumn.h"
#include "session/plausibility.h"
#include "session/timebase.h"

namespace session {

// A stretch of the stream's bytes in no message, [start, end), in the unit of the positions.
struct ByteGap {
    double start = 0.0;
    double end = 0.0;
};

// The rising edges of a state: `positions` are the times of its samples (ascending), `values`
// their states (1 on, 0 off), `marks` the rejected ones (empty: none). Edges are the times of
// their first "on" message (as RisingEdges finds them). In a stream whose pulses keep one
// width (three in four within the tolerance of their median, a tenth of the cadence, the median
// spacing of the samples), a pulse whose first "on" came one cadence
// (within two tolerances) after the last "off" and that is shorter than the usual width by more
// than the tolerance lost its rise: it rose one usual width before its falling edge, when that
// lies after the last "off"; or, when `gaps` (ascending) hold a stretch between the last "off"
// and the first "on", at the point of the stretch nearest that moment.
[[nodiscard]] std::vector<double> TimedRisingEdges(const columns::TimeColumn& positions,
                                                   std::span<const float> values,
                                                   std::span<const Rejection> marks,
                                                   std::span<const ByteGap> gaps = {});

// The same rule for a stream that arrives piece by piece (the monitor's lap clock), on what it
// keeps of the state: its pulses and the spacings of its samples.
struct StatePulse {
    double lastOff = -1.0;  // the last "off" before the rise; -1: none
    double rise = 0.0;      // the first "on"
    double fall = -1.0;     // the first "off" after it; -1: none
    double next = -1.0;     // the sample after the first "on"; -1: none
};
struct PulseTiming {
    double width = 0.0;    // the usual pulse width (median)
    double cadence = 0.0;  // the median spacing of the samples
    bool steady = false;   // the pulses keep one width
};
// `spacings` are taken (their median is found in place).
[[nodiscard]] PulseTiming TimingOfPulses(std::span<const StatePulse> pulses,
                                         std::vector<double> spacings);
// Whether `pulse` may have lost its rise, as far as its rise tells: the stream's pulses keep one
// width and its first "on" came one cadence (within two tolerances) after the last "off". Its
// fall then tells whether it did.
[[nodiscard]] bool MayHaveLostItsRise(const StatePulse& pulse, const PulseTiming& timing);
// Where `pulse` rose, by the rule of TimedRisingEdges (`gaps` ascending, empty: none known).
[[nodiscard]] double TimedRise(const StatePulse& pulse, const PulseTiming& timing,
                               std::span<const ByteGap> gaps = {});

// The time pulse's rising edges as stream offsets, for the time base. Its widths are steady in
// seconds, so a lost rise is found as above in the seconds of `first`, the time base made from
// the edges as found (a lost rise bends only the two seconds beside it, by less than a cadence,
// which changes a width by less than a thousandth), and placed back at its offset. `offsets`:
// the pulse's samples (ascending); `gaps`: stretches of bytes in no message, as offsets.
[[nodiscard]] std::vector<std::uint64_t> TimedPulseEdges(const columns::TimeColumn& offsets,
                                                         std::span<const float> values,
                                                         std::span<const Rejection> marks,
                                                         std::span<const ByteGap> gaps,
                                                         const TimeBase& first);

}  // namespace session
