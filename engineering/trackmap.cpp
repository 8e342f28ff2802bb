// SPDX-License-Identifier: GPL-3.0-or-later
#include "engineering/trackmap.h"

#include <algorithm>
#include <cmath>

namespace engineering {

namespace {

// Turns GPS fixes into a flat path in metres and answers two kinds of question about it: which
// point lies nearest a map position, and where the car was, and heading, at a given time.
// MakeTrackPath fills parallel vectors in time order, which the lookups by time rely on.
// NearestPoint sorts the point indices into a grid once, then searches outwards from the cell
// asked for. Beacon and sector marks share one interpolation between neighbouring fixes, and the
// beacon line condenses the marks into one position and direction.
constexpr double kMinCell = 1e-3;  // metres: a path of one spot still gets a grid

// Takes its own copy because nth_element reorders it, and needs at least one value. With an even
// count the lower middle value is the largest left of the middle: {4, 1, 3, 2} puts 3 at index 2,
// finds 2 before it and gives 2.5.
double median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    const double upper = *middle;
    const double lower = *std::max_element(values.begin(), middle);
    return 0.5 * (lower + upper);
}

}  // namespace

// upper_bound finds the first time later than the one asked for, so one step back is the last
// point at or before it. Of equal times the last one wins, and past the end the result is the last
// index.
std::ptrdiff_t TrackPath::indexAt(double seconds) const {
    const auto after = std::upper_bound(time.begin(), time.end(), seconds);
    return (after - time.begin()) - 1;
}

TrackPath MakeTrackPath(const columns::TimeColumn& time, std::span<const double> longitude,
                        std::span<const double> latitude, double originLongitude,
                        double originLatitude) {
    TrackPath path;
    // Columns of unequal length are cut to the shortest, so no index runs past an end.
    const std::size_t n = std::min({time.size(), longitude.size(), latitude.size()});
    path.time.reserve(n);
    path.x.reserve(n);
    path.y.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Both must be zero: a fix on the equator or on the zero meridian alone is kept.
        if (longitude[i] == 0.0 && latitude[i] == 0.0) continue;  // no fix
        if (!std::isfinite(longitude[i]) || !std::isfinite(latitude[i])) continue;
        double x = 0.0;
        double y = 0.0;
        session::GpsCoord_FractDegree(latitude[i], longitude[i], originLatitude, originLongitude, x,
                                      y);
        // A sample is either dropped whole or added to all three vectors, so one index means the
        // same fix in each of them.
        path.time.push_back(time[i]);
        path.x.push_back(x);
        path.y.push_back(y);
        path.minX = std::min(path.minX, x);
        path.maxX = std::max(path.maxX, x);
        path.minY = std::min(path.minY, y);
        path.maxY = std::max(path.maxY, y);
    }
    return path;
}

TrackPath MakeTrackPath(const session::Session& session) {
    // Without an origin there is nothing to project from; the empty path makes later searches
    // return -1 and gives no marks.
    if (!session.hasOrigin()) return {};
    const session::SeriesView longitude = session.series(live::Quantity::Longitude);
    const session::SeriesView latitude = session.series(live::Quantity::Latitude);
    return MakeTrackPath(longitude.time, longitude.precise, latitude.precise,
                         session.originLongitude(), session.originLatitude());
}

// Builds the grid as a counting sort: count the points of each cell, turn the counts into offsets,
// then place the indices.
NearestPoint::NearestPoint(const TrackPath& path) : m_path(path) {
    const std::size_t n = path.size();
    if (n == 0) return;
    const double width = path.maxX - path.minX;
    const double height = path.maxY - path.minY;
    const double target = std::max(1.0, static_cast<double>(n) / 2.0);  // cells wanted
    // The first term gives cells of equal area; the second takes over when the path is nearly a
    // line and the area goes to zero. 500 points over 998 m by 0 m want 250 cells, so a cell is
    // about 4 m wide. Together they keep the grid to roughly three times the wanted cells at most.
    m_cell =
        std::max({std::sqrt(width * height / target), std::max(width, height) / target, kMinCell});
    // The extra column and row hold points lying exactly on the upper bound.
    m_columns = static_cast<std::ptrdiff_t>(std::floor(width / m_cell)) + 1;
    m_rows = static_cast<std::ptrdiff_t>(std::floor(height / m_cell)) + 1;
    const auto cells = static_cast<std::size_t>(m_columns * m_rows);
    std::vector<std::uint32_t> cellOfPoint(n);
    m_cellStart.assign(cells + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto cell =
            static_cast<std::size_t>(cellOf(path.y[i], path.minY, m_rows) * m_columns +
                                     cellOf(path.x[i], path.minX, m_columns));
        cellOfPoint[i] = static_cast<std::uint32_t>(cell);
        // Counted one slot further on, so that the running sum below leaves each cell's start at
        // its own index and its end at the next.
        ++m_cellStart[cell + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) m_cellStart[c + 1] += m_cellStart[c];
    m_points.resize(n);
    // The next free slot of each cell; a copy, because m_cellStart itself must keep the starts.
    std::vector<std::uint32_t> fill(m_cellStart.begin(), m_cellStart.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
        m_points[fill[cellOfPoint[i]]++] = static_cast<std::uint32_t>(i);
}

// Positions outside the path's bounds go to the nearest edge cell, so a search can start from
// anywhere on the map.
std::ptrdiff_t NearestPoint::cellOf(double value, double origin, std::ptrdiff_t count) const {
    const double cell = std::floor((value - origin) / m_cell);
    if (!(cell >= 0.0)) return 0;  // also NaN
    return std::min(count - 1, static_cast<std::ptrdiff_t>(cell));
}

// Searches square rings of cells around the start cell until no cell further out can hold a nearer
// point.
std::ptrdiff_t NearestPoint::find(double x, double y, const session::TimeRange& range) const {
    if (m_points.empty() || std::isnan(x) || std::isnan(y)) return -1;
    const std::ptrdiff_t column = cellOf(x, m_path.minX, m_columns);
    const std::ptrdiff_t row = cellOf(y, m_path.minY, m_rows);
    const auto inRange = [&range](double t) {
        return t >= range.start && (range.endIncluded ? t <= range.end : t < range.end);
    };
    std::ptrdiff_t best = -1;
    double bestSquared = std::numeric_limits<double>::infinity();
    const auto visit = [&](std::ptrdiff_t c, std::ptrdiff_t r) {
        // Rings reach over the edge of the grid; the cells out there do not exist.
        if (c < 0 || r < 0 || c >= m_columns || r >= m_rows) return;
        const auto cell = static_cast<std::size_t>(r * m_columns + c);
        for (std::uint32_t k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k) {
            const std::uint32_t i = m_points[k];
            if (!inRange(m_path.time[i])) continue;
            const double dx = m_path.x[i] - x;
            const double dy = m_path.y[i] - y;
            const double squared = dx * dx + dy * dy;
            // Equal distances: the earlier point.
            if (squared < bestSquared || (squared == bestSquared && i < best)) {
                bestSquared = squared;
                best = static_cast<std::ptrdiff_t>(i);
            }
        }
    };
    // Enough rings to cover the whole grid from any start cell, so -1 means that no point lies in
    // the time range.
    const std::ptrdiff_t rings = std::max(m_columns, m_rows);
    for (std::ptrdiff_t ring = 0; ring <= rings; ++ring) {
        if (ring == 0) {
            visit(column, row);
        } else {
            for (std::ptrdiff_t c = column - ring; c <= column + ring; ++c) {
                visit(c, row - ring);
                visit(c, row + ring);
            }
            // Leaves out the corners, which the loop over columns has visited.
            for (std::ptrdiff_t r = row - ring + 1; r <= row + ring - 1; ++r) {
                visit(column - ring, r);
                visit(column + ring, r);
            }
        }
        // Points in ring + 1 and beyond lie at least ring cells away.
        const double reach = static_cast<double>(ring) * m_cell;
        // With 4 m cells and a best point 7 m away, ring 1 reaches only 4 m and the search goes
        // on; ring 2 reaches 8 m and ends it. This also holds for a position outside the grid,
        // which is only further from the cells beyond.
        if (best >= 0 && bestSquared <= reach * reach) break;
    }
    return best;
}

std::vector<BeaconMark> BeaconMarks(const TrackPath& path, std::span<const double> lapStarts) {
    std::vector<BeaconMark> marks;
    for (const double t : lapStarts) {
        const std::ptrdiff_t before = path.indexAt(t);
        // Drops times before the first fix and those at or after the last one, which have no later
        // fix to interpolate to.
        if (before < 0 || static_cast<std::size_t>(before + 1) >= path.size()) continue;
        const auto i = static_cast<std::size_t>(before);
        const double span = path.time[i + 1] - path.time[i];
        // The fraction of the way to the next fix: 5.05 s between fixes at 5.0 and 5.1 s gives
        // 0.5.
        const double share = span > 0.0 ? (t - path.time[i]) / span : 0.0;
        const double dx = path.x[i + 1] - path.x[i];
        const double dy = path.y[i + 1] - path.y[i];
        const double length = std::hypot(dx, dy);
        BeaconMark mark;
        mark.time = t;
        mark.x = path.x[i] + share * dx;
        mark.y = path.y[i] + share * dy;
        // Two fixes on one spot have no direction; the zero vector stays and adds nothing to the
        // sum in MakeBeaconLine.
        if (length > 0.0) {
            mark.directionX = dx / length;
            mark.directionY = dy / length;
        }
        marks.push_back(mark);
    }
    return marks;
}

BeaconLine MakeBeaconLine(std::span<const BeaconMark> marks) {
    BeaconLine line;
    if (marks.empty()) return line;
    std::vector<double> xs;
    std::vector<double> ys;
    double sumX = 0.0;
    double sumY = 0.0;
    for (const BeaconMark& mark : marks) {
        xs.push_back(mark.x);
        ys.push_back(mark.y);
        sumX += mark.directionX;
        sumY += mark.directionY;
    }
    line.valid = true;
    // The medians of x and y are taken separately, so one stray mark hardly moves the line, but
    // the point need not be any single mark.
    line.x = median(std::move(xs));
    line.y = median(std::move(ys));
    const double length = std::hypot(sumX, sumY);
    // Marks with opposite directions can cancel out; the line is then valid with direction 0, 0.
    if (length > 0.0) {
        line.directionX = sumX / length;
        line.directionY = sumY / length;
    }
    return line;
}

// Turns distances into times and leaves the rest to BeaconMarks. Boundaries may drop out in both
// steps, so a mark's index need not be its boundary's index.
std::vector<BeaconMark> SectorMarks(const TrackPath& path, const DistanceTrace& lap,
                                    std::span<const double> boundaries) {
    std::vector<double> times;
    for (const double d : boundaries) {
        const double t = lap.timeAt(d);
        if (std::isfinite(t)) times.push_back(t);
    }
    return BeaconMarks(path, times);
}

}  // namespace engineering
