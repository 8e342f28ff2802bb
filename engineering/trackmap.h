// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Track map geometry: the GPS path in metres, the point nearest a position on the map, and the
// beacon line.
//
// The path is the monitor's local projection (session::GpsCoord_FractDegree) of every fix
// (a position other than exactly 0, 0 degrees) from the session's first fix, computed from the
// 64-bit longitude and latitude: x metres east, y metres north, equal scale on both axes.

#include <cstdint>
#include <limits>
#include <vector>

#include "engineering/laps.h"
#include "session/export.h"
#include "session/session.h"

namespace engineering {

struct TrackPath {
    std::vector<double> time;  // seconds, ascending
    std::vector<double> x;     // metres east of the first fix
    std::vector<double> y;     // metres north
    // Bounds of the points; min > max when the path is empty.
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();

    [[nodiscard]] std::size_t size() const { return time.size(); }
    // Index of the last point at or before a time (the cursor's marker); -1 before the first.
    [[nodiscard]] std::ptrdiff_t indexAt(double seconds) const;
};

[[nodiscard]] TrackPath MakeTrackPath(const session::Session& session);
// From longitude and latitude samples (degrees, one time each) and an origin.
[[nodiscard]] TrackPath MakeTrackPath(const columns::TimeColumn& time,
                                      std::span<const double> longitude,
                                      std::span<const double> latitude, double originLongitude,
                                      double originLatitude);

// Nearest point of a path to a map position, in a grid of buckets about 2 points per occupied
// cell on average: a click costs the cells around it, not the whole path. The path must
// outlive the index and stay unchanged.
class NearestPoint {
  public:
    explicit NearestPoint(const TrackPath& path);
    // Index of the point nearest (x, y) among those whose time lies in `range` (whole session
    // by default); -1 when none does.
    [[nodiscard]] std::ptrdiff_t find(double x, double y,
                                      const session::TimeRange& range = {}) const;

  private:
    [[nodiscard]] std::ptrdiff_t cellOf(double value, double origin, std::ptrdiff_t count) const;

    const TrackPath& m_path;
    double m_cell = 1.0;  // metres
    std::ptrdiff_t m_columns = 0;
    std::ptrdiff_t m_rows = 0;
    std::vector<std::uint32_t> m_cellStart;  // m_columns * m_rows + 1 offsets into m_points
    std::vector<std::uint32_t> m_points;     // path indices, by cell
};

// Where the lap beacon rose: the position at the edge's time (linear between the fixes either
// side) and the direction of travel there (unit vector from the fix before to the fix after).
struct BeaconMark {
    double time = 0.0;  // seconds
    double x = 0.0;     // metres
    double y = 0.0;
    double directionX = 0.0;  // unit vector; 0, 0 when the car did not move between the fixes
    double directionY = 0.0;
};
// One mark per rising edge with a fix on both sides of it.
[[nodiscard]] std::vector<BeaconMark> BeaconMarks(const TrackPath& path,
                                                  std::span<const double> lapStarts);

// The beacon line drawn on the map: through the median position of the marks, across the
// mean direction of travel of the marks (the line runs along (-directionY, directionX)).
struct BeaconLine {
    bool valid = false;  // false without a mark
    double x = 0.0;
    double y = 0.0;
    double directionX = 0.0;  // of travel, unit vector
    double directionY = 0.0;
};
[[nodiscard]] BeaconLine MakeBeaconLine(std::span<const BeaconMark> marks);

// Where a lap crosses each sector boundary (metres along it from the beacon, as SectorTimes
// times them): the position and direction of travel at that time, as BeaconMarks gives them. A
// boundary the lap does not reach, or crosses without a fix on both sides, has no mark.
[[nodiscard]] std::vector<BeaconMark> SectorMarks(const TrackPath& path, const DistanceTrace& lap,
                                                  std::span<const double> boundaries);

}  // namespace engineering
