// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sensors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace sim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kWheelRadius = 0.33;  // m, as the car's
constexpr double kTeeth = 48.0;
constexpr int kFast = 10000;    // 100 readings a second: driver inputs and dampers
constexpr int kMedium = 20000;  // 50 a second: engine
constexpr int kSlow = 100000;   // 10 a second: temperatures, supplies, fuel

// A ratiometric 0.5 to 4.5 V sensor over [low, high].
[[nodiscard]] double ratiometric(double value, double low, double high) {
    return 0.5 + 4.0 * std::clamp((value - low) / (high - low), 0.0, 1.0);
}

}  // namespace

const std::array<AnalogueInput, kAnalogueInputs> kAnalogueTable = {{
    {1, live::AnalogueTypeCode(1), "Throttle position", 0.5, 4.5, 0.004, kFast},
    {2, live::AnalogueTypeCode(2), "Brake pressure front (0-200 bar)", 0.5, 4.5, 0.006, kFast},
    {3, live::AnalogueTypeCode(3), "Brake pressure rear (0-200 bar)", 0.5, 4.5, 0.006, kFast},
    {4, live::AnalogueTypeCode(4), "Steering angle (+-360 deg)", 0.5, 4.5, 0.003, kFast},
    {5, live::AnalogueTypeCode(5), "Oil pressure (0-10 bar)", 0.5, 4.5, 0.010, kMedium},
    {6, live::AnalogueTypeCode(6), "Fuel pressure (0-10 bar)", 0.5, 4.5, 0.008, kSlow},
    {7, live::AnalogueTypeCode(7), "Water temperature (thermistor)", 0.0, 5.0, 0.003, kSlow},
    {8, live::AnalogueTypeCode(8), "Oil temperature (thermistor)", 0.0, 5.0, 0.003, kSlow},
    {9, live::AnalogueTypeCode(9), "Battery voltage", 11.0, 15.0, 0.020, kSlow},
    {10, live::AnalogueTypeCode(10), "Lambda (0.68-1.36 over 0-5 V)", 0.0, 5.0, 0.010, kMedium},
    {11, live::AnalogueTypeCode(11), "Manifold pressure (0-2.5 bar abs)", 0.5, 4.5, 0.005, kMedium},
    {12, live::AnalogueTypeCode(12), "Damper front left (75 mm)", 0.0, 5.0, 0.004, kFast},
    {13, live::AnalogueTypeCode(13), "Damper front right (75 mm)", 0.0, 5.0, 0.004, kFast},
    {14, live::AnalogueTypeCode(14), "Damper rear left (75 mm)", 0.0, 5.0, 0.004, kFast},
    {15, live::AnalogueTypeCode(15), "Damper rear right (75 mm)", 0.0, 5.0, 0.004, kFast},
    {16, live::AnalogueTypeCode(16), "Fuel level (0-60 l)", 0.5, 4.5, 0.010, kSlow},
}};

double ThermistorVolts(double celsius) {
    const double kelvin = celsius + 273.15;
    const double resistance = 10000.0 * std::exp(3435.0 * (1.0 / kelvin - 1.0 / 298.15));
    return 5.0 * resistance / (resistance + 2200.0);
}

double AnalogueVolts(int row, const CarState& state) {
    switch (row) {
        case 1:
            return ratiometric(state.throttle, 0.0, 1.0);
        case 2:
            return ratiometric(state.brakeFront, 0.0, 200.0);
        case 3:
            return ratiometric(state.brakeRear, 0.0, 200.0);
        case 4:
            return ratiometric(state.steering, -360.0, 360.0);
        case 5:
            return ratiometric(state.oilPressure, 0.0, 10.0);
        case 6:
            return ratiometric(state.fuelPressure, 0.0, 10.0);
        case 7:
            return ThermistorVolts(state.waterTemperature);
        case 8:
            return ThermistorVolts(state.oilTemperature);
        case 9:
            return state.batteryVolts;
        case 10:
            return std::clamp((state.lambda - 0.68) / 0.68 * 5.0, 0.0, 5.0);
        case 11:
            return ratiometric(state.manifoldPressure, 0.0, 2.5);
        case 12:
        case 13:
        case 14:
        case 15: {
            const double travel = state.damper[static_cast<std::size_t>(row - 12)];
            return 5.0 * std::clamp(travel, 0.5, 74.5) / 75.0;  // the pot's end stops
        }
        case 16:
            return ratiometric(state.fuelLitres, 0.0, 60.0);
        default:
            return 0.0;
    }
}

double WheelSpeedHertz(int input, const CarState& state) {
    const auto index = static_cast<std::size_t>(std::clamp(input, 1, kFrequencyInputs) - 1);
    return state.wheelSpeed[index] / (2.0 * kPi * kWheelRadius) * kTeeth;
}

double RpmInputHertz(const CarState& state) {
    return state.rpm / 30.0;
}

}  // namespace sim
