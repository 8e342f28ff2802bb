// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated car must look like a car to a race engineer: a closed circuit of a real
// circuit's size, speeds, accelerations and engine figures that agree with one another and with
// the path, and sensor voltages inside what the sensors can output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "sim/car.h"
#include "sim/circuit.h"
#include "sim/sensors.h"

namespace {

constexpr double kPi = 3.141592653589793;

[[nodiscard]] double wrapAngle(double a) {
    while (a > kPi) a -= 2.0 * kPi;
    while (a < -kPi) a += 2.0 * kPi;
    return a;
}

TEST(Circuit, IsAClosedLoopOfARealCircuitsSize) {
    const sim::Circuit circuit;
    const auto& points = circuit.points();
    EXPECT_GE(circuit.length(), 2000.0);
    EXPECT_LE(circuit.length(), 4000.0);
    ASSERT_GT(points.size(), 1000U);

    // Evenly spaced, and the last point leads back to the first one step away, heading the
    // same way a full clockwise turn later.
    double turned = 0.0;
    double largestCurvatureStep = 0.0;
    double tightest = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % points.size()];
        EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), circuit.step(), 0.01) << "point " << i;
        turned += wrapAngle(b.heading - a.heading);
        largestCurvatureStep = std::max(largestCurvatureStep, std::fabs(b.curvature - a.curvature));
        tightest = std::max(tightest, std::fabs(a.curvature));
    }
    EXPECT_NEAR(turned, -2.0 * kPi, 1e-6);
    // Transition curves: the curvature changes gradually (no step from straight to bend).
    EXPECT_LT(largestCurvatureStep, 0.01);
    EXPECT_GT(1.0 / tightest, 15.0);  // no bend tighter than a hairpin

    // Interpolation and wrapping.
    const sim::TrackPoint start = circuit.at(0.0);
    const sim::TrackPoint wrapped = circuit.at(circuit.length());
    EXPECT_NEAR(start.x, wrapped.x, 1e-9);
    EXPECT_NEAR(start.y, wrapped.y, 1e-9);
    const sim::TrackPoint back = circuit.at(-1.0);
    EXPECT_NEAR(std::hypot(back.x - start.x, back.y - start.y), 1.0, 0.01);
}

TEST(Circuit, MapsToAPlausiblePlace) {
    const sim::Circuit circuit;
    const sim::GeoPosition origin = circuit.toGeo(0.0, 0.0);
    EXPECT_GT(origin.latitude, 50.0);
    EXPECT_LT(origin.latitude, 55.0);
    EXPECT_LT(origin.longitude, 0.0);  // west of Greenwich: the sign of the longitude field is used
    // 1 km north is about 1/111 of a degree; 1 km east more at this latitude.
    const sim::GeoPosition north = circuit.toGeo(0.0, 1000.0);
    const sim::GeoPosition east = circuit.toGeo(1000.0, 0.0);
    EXPECT_NEAR(north.latitude - origin.latitude, 1000.0 / 111250.0, 2e-5);
    EXPECT_NEAR(east.longitude - origin.longitude,
                1000.0 / (111320.0 * std::cos(origin.latitude * kPi / 180.0)), 5e-5);
}

// Samples the car every 10 ms over its first three laps.
struct Trace {
    std::vector<sim::CarState> states;
    double laps[4] = {};
};

const Trace& trace() {
    static const Trace result = [] {
        Trace t;
        sim::Car car(7);
        for (int lap = 0; lap < 4; ++lap) t.laps[lap] = car.lapStart(lap);
        for (double s = 0.0; s < t.laps[3]; s += 0.01) t.states.push_back(car.at(s));
        return t;
    }();
    return result;
}

TEST(Car, LapTakesARealisticTimeAndVariesALittle) {
    const Trace& t = trace();
    std::vector<double> times;
    for (int lap = 0; lap < 3; ++lap) times.push_back(t.laps[lap + 1] - t.laps[lap]);
    const double length = sim::Circuit().length();
    for (const double time : times) {
        // A GT car on a club circuit: 140 to 190 km/h on average.
        EXPECT_GT(length / time, 39.0);
        EXPECT_LT(length / time, 53.0);
        EXPECT_NEAR(time, times[0], 0.02 * times[0]);
    }
    EXPECT_FALSE(times[0] == times[1] && times[1] == times[2]);
}

TEST(Car, MotionIsPhysicallyConsistent) {
    const Trace& t = trace();
    const sim::Circuit circuit;
    double minSpeed = 1e9, maxSpeed = 0.0, maxLateral = 0.0, minLongitudinal = 0.0,
           maxLongitudinal = 0.0;
    constexpr std::size_t kStride = 3;  // 30 ms either side
    for (std::size_t i = kStride; i + kStride < t.states.size(); ++i) {
        const sim::CarState& s = t.states[i];
        minSpeed = std::min(minSpeed, s.speed);
        maxSpeed = std::max(maxSpeed, s.speed);
        maxLateral = std::max(maxLateral, std::fabs(s.lateralG));
        minLongitudinal = std::min(minLongitudinal, s.longitudinalG);
        maxLongitudinal = std::max(maxLongitudinal, s.longitudinalG);

        const sim::CarState& before = t.states[i - kStride];
        const sim::CarState& after = t.states[i + kStride];
        const double dt = after.time - before.time;
        // Longitudinal acceleration is the rate of change of speed.
        EXPECT_NEAR(s.longitudinalG, (after.speed - before.speed) / dt / sim::kStandardGravity,
                    0.12)
            << "at " << s.time << " s";
        // Lateral acceleration is speed times the rate of turn of the path (the heading turns
        // anticlockwise to the left; the unit's lateral is positive to the right).
        const double turnRate = wrapAngle(after.point.heading - before.point.heading) / dt;
        EXPECT_NEAR(s.lateralG, -s.speed * turnRate / sim::kStandardGravity, 0.12)
            << "at " << s.time << " s";
        // The car covers the ground its speed says, measured on the map.
        const sim::CarState& next = t.states[i + 1];
        const double moved = std::hypot(next.point.x - s.point.x, next.point.y - s.point.y);
        EXPECT_NEAR(moved / (next.time - s.time), (s.speed + next.speed) / 2.0, 0.5)
            << "at " << s.time << " s";
        // On the centre line.
        const sim::TrackPoint on = circuit.at(s.lapDistance);
        EXPECT_NEAR(on.x, s.point.x, 1e-6);
    }
    EXPECT_GT(minSpeed, 10.0);
    EXPECT_LT(maxSpeed, 85.0);
    EXPECT_GT(maxSpeed, 60.0);
    EXPECT_LE(maxLateral, 3.0);
    EXPECT_GT(maxLateral, 1.2);
    EXPECT_GT(minLongitudinal, -3.0);
    EXPECT_LT(minLongitudinal, -1.2);  // hard braking for the slow bends
    EXPECT_LT(maxLongitudinal, 1.5);
}

TEST(Car, CrossesTheStartLineAtEachLapStart) {
    const Trace& t = trace();
    const double length = sim::Circuit().length();
    sim::Car car(7);
    for (int lap = 1; lap < 4; ++lap) {
        const double start = t.laps[lap];
        const sim::CarState before = car.at(start - 0.01);
        const sim::CarState after = car.at(start + 0.01);
        EXPECT_EQ(before.lap, lap - 1);
        EXPECT_EQ(after.lap, lap);
        EXPECT_GT(before.lapDistance, length - 1.5);
        EXPECT_LT(after.lapDistance, 1.5);
        // No step in speed where one lap's pace hands over to the next.
        EXPECT_NEAR(before.speed, after.speed, 0.2);
        EXPECT_NEAR(after.totalDistance, lap * length + after.lapDistance, 1e-6);
    }
}

TEST(Car, EngineAndWheelsMatchTheSpeed) {
    for (const sim::CarState& s : trace().states) {
        ASSERT_GE(s.gear, 1);
        ASSERT_LE(s.gear, sim::Car::kGears);
        EXPECT_GT(s.rpm, 3500.0) << "at " << s.time << " s";
        EXPECT_LT(s.rpm, 8500.0) << "at " << s.time << " s";  // the table's engine alarm
        const double mean =
            (s.wheelSpeed[0] + s.wheelSpeed[1] + s.wheelSpeed[2] + s.wheelSpeed[3]) / 4.0;
        EXPECT_NEAR(mean, s.speed, 0.05 * s.speed);
        // Inside wheels slower in a bend: the left pair in a left-hander; the steering turned
        // the way the car corners.
        if (s.lateralG < -0.5) {
            EXPECT_LT(s.wheelSpeed[0], s.wheelSpeed[1]);
            EXPECT_LT(s.steering, 0.0);
        }
        if (s.lateralG > 0.5) {
            EXPECT_GT(s.wheelSpeed[0], s.wheelSpeed[1]);
            EXPECT_GT(s.steering, 0.0);
        }
        // The RPM input counts two ignition pulses per turn; the wheel sensors 48 teeth.
        EXPECT_NEAR(sim::RpmInputHertz(s), s.rpm / 30.0, 1e-9);
        EXPECT_NEAR(sim::WheelSpeedHertz(1, s), s.wheelSpeed[0] / 1.95 * 48.0, 1e-9);
        EXPECT_NEAR(sim::WheelSpeedHertz(4, s), s.wheelSpeed[3] / 2.00 * 48.0, 1e-9);
        // Pedals: never both, and the brakes only while slowing.
        EXPECT_FALSE(s.throttle > 0.0 && s.brakeFront > 0.0);
        if (s.brakeFront > 5.0) {
            EXPECT_LT(s.longitudinalG, -0.2);
        }
    }
}

TEST(Sensors, ReadInsideTheirRanges) {
    std::vector<double> low(sim::kAnalogueInputs + 1, 1e9), high(sim::kAnalogueInputs + 1, -1e9);
    for (const sim::CarState& s : trace().states) {
        for (const sim::AnalogueInput& input : sim::kAnalogueTable) {
            const double v = sim::AnalogueVolts(input.row, s);
            low[static_cast<std::size_t>(input.row)] =
                std::min(low[static_cast<std::size_t>(input.row)], v);
            high[static_cast<std::size_t>(input.row)] =
                std::max(high[static_cast<std::size_t>(input.row)], v);
            ASSERT_GE(v, input.minVolts - 1e-9) << input.name << " at " << s.time << " s";
            ASSERT_LE(v, input.maxVolts + 1e-9) << input.name << " at " << s.time << " s";
        }
    }
    // The driver inputs use their range: throttle wide open and closed, real braking, steering
    // both ways; the car goes through its gears. (The table's values of each input are checked
    // in the tests of a session through the shipped table.)
    EXPECT_NEAR(high[5], 4.5, 0.01);
    EXPECT_NEAR(low[5], 0.5, 0.01);
    EXPECT_GT(high[6], 2.0);
    EXPECT_LT(low[8], 2.2);
    EXPECT_GT(high[8], 2.8);
    EXPECT_LT(low[11], 1.6);
    EXPECT_GT(high[11], 3.2);
    for (int row = 15; row <= 16; ++row) {
        EXPECT_GT(high[static_cast<std::size_t>(row)] - low[static_cast<std::size_t>(row)], 0.5)
            << "damper row " << row << " barely moves";
    }
}

TEST(Sensors, ThermistorFollowsTheTablesFit) {
    // The table's fit C = -0.9 V^3 + 8.1 V^2 - 49.5 V + 150 gives back the temperature.
    for (const double celsius : {10.0, 25.0, 60.0, 90.0, 110.0, 130.0}) {
        const double v = sim::ThermistorVolts(celsius);
        EXPECT_NEAR(((-0.9 * v + 8.1) * v - 49.5) * v + 150.0, celsius, 1e-6) << celsius << " C";
    }
    EXPECT_EQ(sim::ThermistorVolts(400.0), 0.0);  // beyond the fit: its ends
    EXPECT_EQ(sim::ThermistorVolts(-40.0), 5.0);
    // Hotter reads lower.
    EXPECT_GT(sim::ThermistorVolts(60.0), sim::ThermistorVolts(90.0));
    EXPECT_GT(sim::ThermistorVolts(90.0), sim::ThermistorVolts(120.0));
}

TEST(Sensors, EveryRowHasItsOwnMessageType) {
    std::vector<int> seen(36, 0);
    for (std::size_t i = 0; i < sim::kAnalogueTable.size(); ++i) {
        const sim::AnalogueInput& input = sim::kAnalogueTable[i];
        EXPECT_EQ(input.row, static_cast<int>(i) + 1);
        ASSERT_GE(input.typeCode, 20);
        ASSERT_LE(input.typeCode, 35);
        ++seen[static_cast<std::size_t>(input.typeCode)];
    }
    for (int type = 20; type <= 35; ++type) EXPECT_EQ(seen[static_cast<std::size_t>(type)], 1);
    // Spot checks of the unit's channel numbering.
    EXPECT_EQ(sim::kAnalogueTable[0].typeCode, 27);
    EXPECT_EQ(sim::kAnalogueTable[7].typeCode, 20);
    EXPECT_EQ(sim::kAnalogueTable[8].typeCode, 35);
    EXPECT_EQ(sim::kAnalogueTable[15].typeCode, 28);
}

}  // namespace
