// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/circuit.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>

namespace sim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180.0;

// Where the start line lies (a field in the English Midlands, no real circuit) and how the
// layout is turned on the map: the main straight runs towards the north-east.
constexpr double kStartLatitude = 52.3561;
constexpr double kStartLongitude = -0.9734;
constexpr double kLayoutRotation = 28.0 * kDegree;

// A piece of the layout: a straight when `angle` is 0, else a bend turning by `angle` degrees
// (positive: left) on `radius` metres, entered and left through transition curves of
// `transition` metres each.
struct Piece {
    double straight = 0.0;
    double angle = 0.0;
    double radius = 0.0;
    double transition = 0.0;
    bool closes = false;  // a straight whose length is solved so that the lap closes
};

// Clockwise, from the start line on the main straight. The bends turn by -360 degrees in all.
constexpr std::array kLayout = {
    Piece{380.0},
    Piece{0.0, -90.0, 40.0, 30.0},  // turn 1, heavy braking at the end of the main straight
    Piece{220.0, 0.0, 0.0, 0.0, true},
    Piece{0.0, 55.0, 140.0, 40.0},  // fast left
    Piece{60.0},
    Piece{0.0, -125.0, 28.0, 25.0},  // slow right
    Piece{480.0},
    Piece{0.0, 45.0, 45.0, 20.0},  // chicane
    Piece{15.0},
    Piece{0.0, -45.0, 45.0, 20.0},
    Piece{250.0},
    Piece{0.0, -95.0, 75.0, 35.0},  // long right
    Piece{700.0},
    Piece{0.0, -170.0, 18.0, 20.0},  // hairpin
    Piece{120.0},
    Piece{0.0, 110.0, 60.0, 30.0},  // left
    Piece{120.0},
    Piece{0.0, -45.0, 120.0, 40.0},  // fast right onto the main straight
    Piece{300.0, 0.0, 0.0, 0.0, true},
};

[[nodiscard]] constexpr double totalTurn() {
    double turned = 0.0;
    for (const Piece& piece : kLayout) turned += piece.angle;
    return turned;
}
static_assert(totalTurn() == -360.0, "a closed clockwise loop turns by -360 degrees");

// A stretch along which the curvature changes linearly from `startCurvature` to `endCurvature`.
struct Stretch {
    double length = 0.0;
    double startCurvature = 0.0;
    double endCurvature = 0.0;
};

std::vector<Stretch> stretchesOf(const std::array<double, kLayout.size()>& straights) {
    std::vector<Stretch> stretches;
    for (std::size_t i = 0; i < kLayout.size(); ++i) {
        const Piece& piece = kLayout[i];
        if (piece.angle == 0.0) {
            stretches.push_back({straights[i], 0.0, 0.0});
            continue;
        }
        const double curvature = std::copysign(1.0 / piece.radius, piece.angle);
        // The two transitions turn by transition / radius together; the arc does the rest.
        const double arc = std::fabs(piece.angle) * kDegree * piece.radius - piece.transition;
        assert(arc >= 0.0);
        stretches.push_back({piece.transition, 0.0, curvature});
        stretches.push_back({arc, curvature, curvature});
        stretches.push_back({piece.transition, curvature, 0.0});
    }
    return stretches;
}

// Walks the stretches in fine steps; calls sample(distance, point) at every step boundary.
template <typename Sample>
void walk(const std::vector<Stretch>& stretches, double fineStep, Sample&& sample) {
    TrackPoint point;
    double distance = 0.0;
    sample(distance, point);
    for (const Stretch& stretch : stretches) {
        const auto steps = static_cast<int>(std::ceil(stretch.length / fineStep));
        if (steps == 0) continue;
        const double h = stretch.length / steps;
        const double slope = (stretch.endCurvature - stretch.startCurvature) / stretch.length;
        for (int i = 0; i < steps; ++i) {
            const double s0 = i * h;
            const double k0 = stretch.startCurvature + slope * s0;
            // The heading is quadratic in distance: the midpoint rule on it is exact to O(h^3).
            const double mid = point.heading + k0 * h / 2.0 + slope * h * h / 8.0;
            point.x += h * std::cos(mid);
            point.y += h * std::sin(mid);
            point.heading += k0 * h + slope * h * h / 2.0;
            point.curvature = k0 + slope * h;
            distance += h;
            sample(distance, point);
        }
    }
}

}  // namespace

Circuit::Circuit() {
    constexpr double kFineStep = 0.05;
    std::array<double, kLayout.size()> straights{};
    for (std::size_t i = 0; i < kLayout.size(); ++i) straights[i] = kLayout[i].straight;

    // Close the loop: the gap left by the nominal layout is taken up by the two marked straights
    // (their directions are not parallel, so there is exactly one solution).
    TrackPoint end;
    walk(stretchesOf(straights), kFineStep, [&](double, const TrackPoint& p) { end = p; });
    std::array<std::size_t, 2> closing{};
    std::array<double, 2> headings{};
    {
        std::size_t found = 0;
        double heading = 0.0;
        for (std::size_t i = 0; i < kLayout.size(); ++i) {
            if (kLayout[i].closes && found < 2) {
                closing[found] = i;
                headings[found] = heading;
                ++found;
            }
            heading += kLayout[i].angle * kDegree;
        }
        assert(found == 2);
    }
    const double det = std::sin(headings[1] - headings[0]);
    const double a = (-end.x * std::sin(headings[1]) + end.y * std::cos(headings[1])) / det;
    const double b = (end.x * std::sin(headings[0]) - end.y * std::cos(headings[0])) / det;
    straights[closing[0]] += a;
    straights[closing[1]] += b;
    assert(straights[closing[0]] > 0.0 && straights[closing[1]] > 0.0);

    const std::vector<Stretch> stretches = stretchesOf(straights);
    double total = 0.0;
    for (const Stretch& stretch : stretches) total += stretch.length;
    const auto count = static_cast<std::size_t>(std::lround(total));
    m_length = total;
    m_step = total / static_cast<double>(count);
    m_points.reserve(count);

    // Resample the fine walk at even spacing, turned to the layout's bearing on the map.
    const double c = std::cos(kLayoutRotation);
    const double s = std::sin(kLayoutRotation);
    double previousDistance = 0.0;
    TrackPoint previous;
    walk(stretches, kFineStep, [&](double distance, const TrackPoint& p) {
        while (m_points.size() < count &&
               static_cast<double>(m_points.size()) * m_step <= distance + 1e-9) {
            const double target = static_cast<double>(m_points.size()) * m_step;
            const double span = distance - previousDistance;
            const double f = span > 0.0 ? (target - previousDistance) / span : 0.0;
            const double x = previous.x + f * (p.x - previous.x);
            const double y = previous.y + f * (p.y - previous.y);
            TrackPoint point;
            point.x = c * x - s * y;
            point.y = s * x + c * y;
            point.heading = previous.heading + f * (p.heading - previous.heading) + kLayoutRotation;
            point.curvature = previous.curvature + f * (p.curvature - previous.curvature);
            m_points.push_back(point);
        }
        previousDistance = distance;
        previous = p;
    });
}

TrackPoint Circuit::at(double distance) const {
    double d = std::fmod(distance, m_length);
    if (d < 0.0) d += m_length;
    const double position = d / m_step;
    const auto index = std::min(static_cast<std::size_t>(position), m_points.size() - 1);
    const double f = position - static_cast<double>(index);
    const TrackPoint& a = m_points[index];
    TrackPoint b = m_points[(index + 1) % m_points.size()];
    if (index + 1 == m_points.size()) b.heading -= 2.0 * kPi;  // clockwise: the heading falls
    TrackPoint point;
    point.x = a.x + f * (b.x - a.x);
    point.y = a.y + f * (b.y - a.y);
    point.heading = a.heading + f * (b.heading - a.heading);
    point.curvature = a.curvature + f * (b.curvature - a.curvature);
    return point;
}

GeoPosition Circuit::toGeo(double east, double north) const {
    // Length of a degree on the WGS-84 ellipsoid at the start line's latitude; over a few
    // kilometres the flat-earth step is good to well under a millimetre per metre.
    const double phi = kStartLatitude * kDegree;
    const double metresPerDegreeLatitude =
        111132.954 - 559.822 * std::cos(2.0 * phi) + 1.175 * std::cos(4.0 * phi);
    const double metresPerDegreeLongitude =
        111412.84 * std::cos(phi) - 93.5 * std::cos(3.0 * phi) + 0.118 * std::cos(5.0 * phi);
    return {kStartLatitude + north / metresPerDegreeLatitude,
            kStartLongitude + east / metresPerDegreeLongitude};
}

}  // namespace sim
