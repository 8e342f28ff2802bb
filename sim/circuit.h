// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The closed circuit the simulated car drives round: a centre line of straights and constant-
// radius bends joined by transition curves (curvature changing linearly with distance), so that
// the curvature, and with it the lateral acceleration, never jumps.

#include <vector>

namespace sim {

struct TrackPoint {
    double x = 0.0;          // metres east of the start line
    double y = 0.0;          // metres north of the start line
    double heading = 0.0;    // direction of travel, radians anticlockwise from east
    double curvature = 0.0;  // 1/m, positive in left-hand bends
};

struct GeoPosition {
    double latitude = 0.0;   // degrees, north positive
    double longitude = 0.0;  // degrees, east positive
};

class Circuit {
  public:
    Circuit();  // the built-in circuit, about 3.4 km, run clockwise

    [[nodiscard]] double length() const { return m_length; }  // metres
    [[nodiscard]] double step() const { return m_step; }      // metres between points
    // Evenly spaced points from the start line (index 0) round to just before it.
    [[nodiscard]] const std::vector<TrackPoint>& points() const { return m_points; }
    // The centre line at a distance from the start line, taken modulo the lap length.
    [[nodiscard]] TrackPoint at(double distance) const;
    // Latitude and longitude of a point given in metres east and north of the start line.
    [[nodiscard]] GeoPosition toGeo(double east, double north) const;

  private:
    std::vector<TrackPoint> m_points;
    double m_length = 0.0;
    double m_step = 1.0;
};

}  // namespace sim
