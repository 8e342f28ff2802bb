// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sensors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace sim {

namespace {

// Turns the simulated car's state into what its sensors would output. The table gives each
// analogue row its type code, voltage range, noise and reading period, while AnalogueVolts()
// computes the noise-free voltage for a row, through a linear sender, a thermistor or a formula of
// its own. The wheel-speed and RPM functions give frequencies instead. No function here keeps
// state, so calls may come in any order.
constexpr double kTeeth = 48.0;
constexpr int kFast = 10000;    // 100 readings a second: driver inputs and dampers
constexpr int kMedium = 20000;  // 50 a second: engine
constexpr int kSlow = 100000;   // 10 a second: temperatures, supplies

// A sender of `lowVolts` to `highVolts` over [low, high], clamped to its range.
[[nodiscard]] double linear(double value, double low, double high, double lowVolts = 0.5,
                            double highVolts = 4.5) {
    // For oil pressure, 5 bar of 0 to 10 is halfway, giving 0.5 + 4.0 * 0.5 = 2.5 V. Requires high
    // to differ from low.
    return lowVolts + (highVolts - lowVolts) * std::clamp((value - low) / (high - low), 0.0, 1.0);
}

// The channel table's thermistor fit, in volts.
[[nodiscard]] double thermistorFit(double volts) {
    return ((-0.9 * volts + 8.1) * volts - 49.5) * volts + 150.0;
}

}  // namespace

// The rows follow the shipped channel table's "Analogue input n" records (channels 29 to 44).
const std::array<AnalogueInput, kAnalogueInputs> kAnalogueTable = {{
    {1, live::AnalogueTypeCode(1), "Oil pressure (0.5-4.5 V, 0-10 bar)", 0.5, 4.5, 0.010, kMedium},
    {2, live::AnalogueTypeCode(2), "Oil temperature (thermistor)", 0.0, 5.0, 0.003, kSlow},
    {3, live::AnalogueTypeCode(3), "Coolant temperature (thermistor)", 0.0, 5.0, 0.003, kSlow},
    {4, live::AnalogueTypeCode(4), "Fuel pressure (0.5-4.5 V, 0-7 bar)", 0.5, 4.5, 0.008, kSlow},
    {5, live::AnalogueTypeCode(5), "Throttle position", 0.5, 4.5, 0.004, kFast},
    {6, live::AnalogueTypeCode(6), "Brake pressure front (0-100 bar)", 0.5, 4.5, 0.006, kFast},
    {7, live::AnalogueTypeCode(7), "Brake pressure rear (0-100 bar)", 0.5, 4.5, 0.006, kFast},
    {8, live::AnalogueTypeCode(8), "Steering angle (2.5 V ahead, 80 deg/V)", 0.0, 5.0, 0.003,
     kFast},
    {9, live::AnalogueTypeCode(9), "Battery voltage (4 to 1 divider)", 2.75, 3.75, 0.005, kSlow},
    {10, live::AnalogueTypeCode(10), "Lambda (0-5 V for 0.5-1.5)", 0.0, 5.0, 0.010, kMedium},
    {11, live::AnalogueTypeCode(11), "Gear position (0.3 V + 0.6 V per gear)", 0.3, 3.9, 0.004,
     kMedium},
    {12, live::AnalogueTypeCode(12), "Exhaust gas temperature (0-1250 C)", 0.0, 5.0, 0.006, kSlow},
    {13, live::AnalogueTypeCode(13), "Intake air temperature (thermistor)", 0.0, 5.0, 0.003, kSlow},
    {14, live::AnalogueTypeCode(14), "Manifold pressure (0.4-4.65 V, 20-300 kPa)", 0.4, 4.65, 0.005,
     kMedium},
    {15, live::AnalogueTypeCode(15), "Damper front left (75 mm)", 0.0, 5.0, 0.004, kFast},
    {16, live::AnalogueTypeCode(16), "Damper front right (75 mm)", 0.0, 5.0, 0.004, kFast},
}};

// Inverts thermistorFit() numerically. Temperatures at or beyond the fit's ends return 0 V or 5 V
// at once, so the search starts with the answer between low and high.
double ThermistorVolts(double celsius) {
    // The fit falls monotonically (its slope has no real root): bisect.
    double low = 0.0;  // volts, the hottest
    double high = 5.0;
    if (celsius >= thermistorFit(low)) return low;
    if (celsius <= thermistorFit(high)) return high;
    // Sixty halvings shrink the 5 V interval below what a double can resolve, so the loop needs no
    // tolerance test.
    for (int i = 0; i < 60; ++i) {
        // A middle that reads too hot needs more volts, so it becomes the new low. For 90 C the
        // first middle, 2.5 V, gives 62.8 C, which is too cold, so high moves down to 2.5.
        const double middle = 0.5 * (low + high);
        (thermistorFit(middle) > celsius ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

double AnalogueVolts(int row, const CarState& state) {
    switch (row) {
        case 1:
            return linear(state.oilPressure, 0.0, 10.0);
        case 2:
            return ThermistorVolts(state.oilTemperature);
        case 3:
            return ThermistorVolts(state.waterTemperature);
        case 4:
            return linear(state.fuelPressure, 0.0, 7.0);
        case 5:
            return linear(state.throttle, 0.0, 1.0);
        case 6:
            return linear(state.brakeFront, 0.0, 100.0);
        case 7:
            return linear(state.brakeRear, 0.0, 100.0);
        case 8:
            // Straight ahead is 2.5 V and 40 degrees gives 3.0 V; the clamp keeps extreme angles
            // within 0 to 5 V.
            return std::clamp(2.5 + state.steering / 80.0, 0.0, 5.0);
        case 9:
            // Not clamped: 14 V on the battery reads 3.5 V.
            return state.batteryVolts / 4.0;
        case 10:
            return linear(state.lambda, 0.5, 1.5, 0.0, 5.0);
        case 11:
            // Gear 0 gives 0.3 V and gear 3 gives 2.1 V.
            return 0.3 + 0.6 * std::clamp(state.gear, 0, Car::kGears);
        case 12:
            return linear(state.exhaustTemperature, 0.0, 1250.0, 0.0, 5.0);
        case 13:
            return ThermistorVolts(state.intakeAirTemperature);
        case 14:
            return linear(state.manifoldPressure, 20.0, 300.0, 0.4, 4.65);
        case 15:
        case 16: {
            // Rows 15 and 16 map to damper elements 0 and 1.
            const double travel = state.damper[static_cast<std::size_t>(row - 15)];
            // Travel stops half a millimetre short of either end of the 75 mm, so the output stays
            // between about 0.03 and 4.97 V.
            return 5.0 * std::clamp(travel, 0.5, 74.5) / 75.0;  // the pot's end stops
        }
        default:
            // A row outside 1 to 16 reads 0 V.
            return 0.0;
    }
}

double WheelSpeedHertz(int input, const CarState& state) {
    // An input outside 1 to 4 takes the nearest valid one, so the index stays inside wheelSpeed;
    // indices 0 and 1 are the front wheels.
    const auto index = static_cast<std::size_t>(std::clamp(input, 1, kFrequencyInputs) - 1);
    const double circumference = index < 2 ? Car::kFrontCircumference : Car::kRearCircumference;
    // Speed over circumference is wheel turns a second, and each turn passes every tooth: 10 turns
    // a second give 480 Hz.
    return state.wheelSpeed[index] / circumference * kTeeth;
}

double RpmInputHertz(const CarState& state) {
    // Two pulses a turn over 60 seconds: 6000 rpm gives 200 Hz.
    return state.rpm / 30.0;
}

}  // namespace sim
