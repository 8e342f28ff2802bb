// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the acquisition unit's inputs read on the simulated car: the sixteen analogue inputs as
// the sensors wired to them would output, the four wheel-speed inputs and the RPM input. The
// wiring is the one the shipped channel table (config/defaults/DefaultVariables.csv) describes:
// which sensor on which input, its output range and its sign, so that the table's polynomials
// give the car's own values.

#include <array>
#include <string_view>

#include "live/messagetypes.h"
#include "sim/car.h"

namespace sim {

struct AnalogueInput {
    int row = 0;       // the monitor's "Channel n [V]" row that shows this input, 1 to 16
    int typeCode = 0;  // the message type that carries it: live::AnalogueTypeCode(row)
    std::string_view name;
    double minVolts = 0.0;  // the sensor's output range
    double maxVolts = 5.0;
    double noiseVolts = 0.0;  // standard deviation of the electrical noise on a reading
    int periodMicros = 0;     // time between readings at 115200 bit/s
};

inline constexpr int kAnalogueInputs = live::kAnalogueInputs;
inline constexpr int kFrequencyInputs = 4;

// By row: the message type of each row is live::AnalogueTypeCode(row), the unit's own order.
extern const std::array<AnalogueInput, kAnalogueInputs> kAnalogueTable;

// Noise-free output of the sensor on analogue row `row` (1 to 16), in volts.
[[nodiscard]] double AnalogueVolts(int row, const CarState& state);

// Frequency inputs 1 to 4 are the wheel-speed sensors (front left, front right, rear left, rear
// right; 48 teeth per wheel turn, Car::kFrontCircumference and kRearCircumference).
inline constexpr std::array<int, kFrequencyInputs> kFrequencyTypeCodes = {
    live::code(live::MessageType::Frequency1), live::code(live::MessageType::Frequency2),
    live::code(live::MessageType::Frequency3), live::code(live::MessageType::Frequency4)};
inline constexpr int kRpmTypeCode = live::code(live::MessageType::RpmInput);
[[nodiscard]] double WheelSpeedHertz(int input, const CarState& state);  // input 1 to 4
// The RPM input sees the ignition: two pulses per engine turn (four cylinders).
[[nodiscard]] double RpmInputHertz(const CarState& state);

// Output of the oil, water and intake air temperature senders: thermistors below a 1 kOhm
// pull-up from 5 V, so the reading falls as they warm. Their curve is the cubic fit of the
// channel table (C = -0.9 V^3 + 8.1 V^2 - 49.5 V + 150), taken as exact: the voltage at which
// the fit gives `celsius` (the fit falls over 0 to 5 V, from 150 C to -7.5 C; limited to it).
[[nodiscard]] double ThermistorVolts(double celsius);

}  // namespace sim
