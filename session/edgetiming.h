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

}  // namespace session
