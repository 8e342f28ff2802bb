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

#include <cstdint>
#include <span>
#include <vector>

#include "session/plausibility.h"

namespace session {

// The rising edges of a state: `positions` are the times of its samples (ascending), `values`
// their states (1 on, 0 off), `marks` the rejected ones (empty: none). Edges are the times of
// their first "on" message (as RisingEdges finds them). In a stream whose pulses keep one
// width (three in four within the tolerance of their median, a tenth of the cadence, the median
// spacing of the samples), a pulse whose first "on" came one cadence
// (within two tolerances) after the last "off" and that is shorter than the usual width by more
// than the tolerance lost its rise: it rose one usual width before its falling edge, when that
// lies after the last "off".
[[nodiscard]] std::vector<double> TimedRisingEdges(std::span<const double> positions,
                                                   std::span<const float> values,
                                                   std::span<const Rejection> marks);

// The same rule for a stream that arrives piece by piece (the monitor's lap clock), on what it
// keeps of the state: its pulses and the spacings of its samples.
struct StatePulse {
    double lastOff = -1.0;  // the last "off" before the rise; -1: none
    double rise = 0.0;      // the first "on"
    double fall = -1.0;     // the first "off" after it; -1: none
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
// Where `pulse` rose: its first "on", or, when that lost its rise, one usual width before its
// fall.
[[nodiscard]] double TimedRise(const StatePulse& pulse, const PulseTiming& timing);

}  // namespace session
