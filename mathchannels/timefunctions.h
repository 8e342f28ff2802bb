// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The functions of a channel that look along time rather than at one sample. Each gives a value
// at every sample time of its input (lap distance: at the points of the distance trace).

#include "mathchannels/series.h"
#include "session/session.h"

namespace mathchannels {

// d/dt, in the input's unit per second: the central difference (v[i+1] - v[i-1]) /
// (t[i+1] - t[i-1]), one-sided at the first and the last sample. NaN where a value it needs is
// NaN or the times do not advance; a single sample has no derivative (NaN).
[[nodiscard]] Series Derivative(const SeriesView& input);

// The integral from the first sample, in the input's unit times seconds: trapezoids between
// neighbouring samples; an interval with a NaN end adds nothing (a gap in the values is not
// guessed). 0 at the first sample.
[[nodiscard]] Series Integral(const SeriesView& input);

// The mean of the samples in the `window` seconds up to each sample, [t - window, t], NaN
// samples left out (NaN when the window holds none). `window` > 0.
[[nodiscard]] Series MovingAverage(const SeriesView& input, double window);

// Metres from the start of the lap the car is in, as engineering's distance along a lap gives
// them for each lap of the session (the out lap from the session's start); at a lap's start
// the distance goes back to 0. Empty without speed or positions.
[[nodiscard]] Series LapDistanceSeries(const session::Session& session);

}  // namespace mathchannels
