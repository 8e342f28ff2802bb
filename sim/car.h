// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated car: a lap-time-simulation speed profile round the circuit (cornering speed
// limited by grip, acceleration by power and traction, braking by grip), driven lap after lap
// with a slightly different pace each lap, and what its sensors would see at any moment.

#include <array>
#include <cstdint>
#include <vector>

#include "sim/circuit.h"

namespace sim {

inline constexpr double kStandardGravity = 9.80665;  // m/s^2 per g

struct CarState {
    double time = 0.0;                   // seconds since the unit started (the car was on the line)
    int lap = 0;                         // laps completed since then
    double lapTime = 0.0;                // seconds since the current lap began
    double lapDistance = 0.0;            // metres from the start line
    double totalDistance = 0.0;          // metres since the start
    TrackPoint point;                    // where the car is on the centre line
    GeoPosition position;                // the same point on the map
    double speed = 0.0;                  // m/s
    double lateralG = 0.0;               // g, positive when cornering to the right
    double longitudinalG = 0.0;          // g, positive when it speeds up
    int gear = 1;                        // 1 to 6
    double rpm = 0.0;                    // engine revolutions per minute
    double throttle = 0.0;               // pedal, 0 (closed) to 1 (wide open)
    double brakeFront = 0.0;             // line pressure, bar
    double brakeRear = 0.0;              // line pressure, bar
    double steering = 0.0;               // steering wheel angle, degrees, positive to the right
    std::array<double, 4> wheelSpeed{};  // m/s: front left, front right, rear left, rear right
    std::array<double, 4> damper{};      // damper potentiometer travel, mm of 75 (same order)
    double waterTemperature = 0.0;       // degrees Celsius
    double oilTemperature = 0.0;         // degrees Celsius
    double oilPressure = 0.0;            // bar above atmosphere
    double fuelPressure = 0.0;           // bar above atmosphere
    double manifoldPressure = 0.0;       // kPa absolute (turbocharged)
    double exhaustTemperature = 0.0;     // degrees Celsius
    double intakeAirTemperature = 0.0;   // degrees Celsius
    double lambda = 0.0;                 // air-fuel ratio over stoichiometric
    double batteryVolts = 0.0;           // V
    double fuelLitres = 0.0;             // litres in the tank
};

class Car {
  public:
    explicit Car(std::uint64_t seed);

    [[nodiscard]] const Circuit& circuit() const { return m_circuit; }
    // Everything about the car `seconds` after the start (seconds >= 0). Not const: laps are
    // worked out as the car reaches them.
    [[nodiscard]] CarState at(double seconds);
    // When lap `lap` (0 = the first) began, in seconds since the start: the car crosses the
    // start line at these moments.
    [[nodiscard]] double lapStart(int lap);
    // The lap under way at `seconds`.
    [[nodiscard]] int lapAt(double seconds);

    // Engine speed of a gear at a road speed, and the car's gearing.
    static constexpr int kGears = 6;
    // Rolling circumferences in metres (the front tyres are the smaller).
    static constexpr double kFrontCircumference = 1.95;
    static constexpr double kRearCircumference = 2.00;
    [[nodiscard]] static double engineRpm(int gear, double wheelSpeed);

  private:
    struct ProfilePoint {
        double speed = 0.0;         // m/s on the limit lap
        double acceleration = 0.0;  // m/s^2 along the path on the limit lap
        int gear = 1;
    };

    void buildProfile();
    [[nodiscard]] double paceOf(int lap) const;  // 1 + e: fraction of the limit speed, e <= 0
    void timeLap(int lap);                       // fills m_lapTimes[lap], m_table for it
    [[nodiscard]] double lapSpeedFactor(int lap, double distance) const;

    Circuit m_circuit;
    std::uint64_t m_seed = 0;
    std::vector<ProfilePoint> m_profile;   // one per circuit point
    std::vector<double> m_lapStarts{0.0};  // seconds; m_lapStarts[k + 1] known once lap k timed
    std::vector<double> m_table;           // seconds into lap m_tableLap at each circuit point
    int m_tableLap = -1;
};

}  // namespace sim
