// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Laps for the race engineer: distance along a lap, two laps laid over each other against
// distance with the running time difference between them, and the lap table.
//
// Distance comes from the GPS speed integrated over time (trapezoids between samples, the
// speed held flat before the first and after the last sample of the session): the receiver's
// speed is measured from the carrier's Doppler shift and does not carry the metre-scale jitter
// of its positions, which adds length to a path summed from fixes. Across a dropout the speed
// is interpolated linearly between the samples either side. Only a session without a speed
// sample in the lap falls back on the path through the fixes (Position X and Y).

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "session/export.h"
#include "session/session.h"

namespace engineering {

enum class DistanceSource {
    Speed,     // GPS speed integrated over time
    Position,  // the path through the fixes, no speed sample in the range
    None,      // neither: no distance
};

// Distance travelled from `start` (0 m), as a non-decreasing function of time.
struct DistanceTrace {
    std::vector<double> time;      // seconds, session time, ascending; first is the start
    std::vector<double> distance;  // metres from the start
    DistanceSource source = DistanceSource::None;

    [[nodiscard]] double total() const { return distance.empty() ? 0.0 : distance.back(); }
    // Distance at a session time (linear between points, held beyond the ends); NaN when empty.
    [[nodiscard]] double distanceAt(double seconds) const;
    // The first session time at which `metres` is reached (linear between points); NaN beyond
    // the total or when empty.
    [[nodiscard]] double timeAt(double metres) const;
};

// The inputs: speed in m/s, positions in metres (NaN before the first fix); each series'
// times ascending. `end` is limited to the last sample of either series (a lap cut by the end
// of the recording ends with it).
struct DistanceInput {
    session::SeriesView speed;
    session::SeriesView x;
    session::SeriesView y;
};
[[nodiscard]] DistanceTrace DistanceAlong(const DistanceInput& input, double start, double end);
// Lap n of a session (session::LapRange; the lap after the last edge runs to the last message).
[[nodiscard]] DistanceTrace LapDistance(const session::Session& session, int lap);

// Two laps against distance on a common grid from 0 with `step` metres, up to the longer lap's
// distance. Lap times are seconds from each lap's own start; NaN past a lap's end.
struct LapOverlay {
    std::vector<double> distance;  // metres: 0, step, 2 step, ...
    std::vector<double> timeA;     // lap time of lap A at each distance
    std::vector<double> timeB;
    std::vector<double> delta;  // timeB - timeA: > 0 where B is behind A; NaN past either end
    std::vector<double> sessionTimeA;  // session times, for sampling channels (SampleAt)
    std::vector<double> sessionTimeB;
};
// `step` > 0 (else 1 m); at most 1,000,000 grid points (the step grows to fit).
[[nodiscard]] LapOverlay OverlayLaps(const DistanceTrace& a, const DistanceTrace& b,
                                     double step = 1.0);

// A series' value at each time: the latest sample at or before it, as the plots and the wide
// table hold; NaN before the first sample and for a NaN time.
[[nodiscard]] std::vector<double> SampleAt(const session::SeriesView& series,
                                           std::span<const double> times);
[[nodiscard]] std::vector<double> SampleAt(std::span<const double> time,
                                           std::span<const double> values,
                                           std::span<const double> times);

struct LapRow {
    int number = 0;
    double start = 0.0;              // seconds
    double lapTime = 0.0;            // seconds
    double toBest = 0.0;             // lapTime - the best lap time, seconds (0 for the best)
    double maxSpeed = std::nan("");  // m/s, NaN when no speed came
    bool best = false;               // the shortest lap time (the first of equal ones)
};
[[nodiscard]] std::vector<LapRow> LapTable(std::span<const session::Lap> laps);

// "Lap,Lap Time [s],Difference [s],Maximum Speed [m/s],Best": times 3 decimals, the
// difference signed ("+1.250", "0.000" for the best), speed 3 decimals (empty when none),
// Best "1" or "0".
[[nodiscard]] session::ExportResult WriteLapTableCsv(std::span<const LapRow> rows,
                                                     session::TextSink& sink);

}  // namespace engineering
