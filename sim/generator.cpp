// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/generator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "sim/sensors.h"

namespace sim {

namespace {

using live::code;
using T = live::MessageType;

constexpr std::int64_t kSecond = 1000000;
constexpr double kPi = 3.141592653589793;

// Full-rate periods in microseconds. With the sixteen analogue inputs this plans about 6.5 kB/s
// of the 11.52 kB/s that 115200 bit/s carries, leaving room for bursts where several messages
// fall due together.
constexpr std::int64_t kAccelerationPeriod = 10000;  // 100 Hz
constexpr std::int64_t kGpsPeriod = 50000;           // a 20 Hz receiver
constexpr std::int64_t kFlagPeriod = 50000;          // states repeated between edges
constexpr std::int64_t kFrequencyPeriod = 20000;     // 50 Hz
constexpr std::int64_t kCountPeriod = kSecond;
constexpr std::int64_t kBlockPeriod = 2 * kSecond;
constexpr std::size_t kMinBlock = 8;
constexpr std::size_t kMaxBlock = 120;
constexpr std::uint32_t kCountModulus = 1U << 24;  // the count field's 24 bits

}  // namespace

Generator::Generator(std::uint64_t seed, int bitsPerSecond)
    : m_car(seed), m_random(Random::mix(seed, 0x5EED)) {
    m_rateDivisor = std::max(1.0, static_cast<double>(kFullRateBitsPerSecond) /
                                      static_cast<double>(std::max(1, bitsPerSecond)));
    add(Kind::Accelerations, code(T::Accelerations), 0, kAccelerationPeriod);
    add(Kind::GpsPosition, code(T::GpsPosition), 0, kGpsPeriod);
    add(Kind::GpsSpeed, code(T::GpsSpeed), 0, kGpsPeriod);
    add(Kind::LapBeacon, code(T::LapBeacon), 0, kFlagPeriod);
    add(Kind::TimePulse, code(T::TimePulse), 0, kFlagPeriod);
    for (int input = 1; input <= kFrequencyInputs; ++input) {
        add(Kind::Wheel, kFrequencyTypeCodes[static_cast<std::size_t>(input - 1)], input,
            kFrequencyPeriod);
    }
    add(Kind::Rpm, kRpmTypeCode, 0, kFrequencyPeriod);
    for (const AnalogueInput& input : kAnalogueTable) {
        add(Kind::Analogue, input.typeCode, input.row, input.periodMicros);
    }
    add(Kind::Count, code(T::Count), 0, kCountPeriod);
    add(Kind::Block, code(T::Block), 0, kBlockPeriod);
    m_block.reserve(255);
}

void Generator::add(Kind kind, int typeCode, int input, std::int64_t fullRatePeriod) {
    Stream stream;
    stream.kind = kind;
    stream.typeCode = typeCode;
    stream.input = input;
    stream.period = std::llround(static_cast<double>(fullRatePeriod) * m_rateDivisor);
    // Spread the first messages so that the streams do not all fall due together.
    stream.due = static_cast<std::int64_t>(m_streams.size()) * 1237 % stream.period;
    if (kind == Kind::LapBeacon || kind == Kind::TimePulse) stream.edge = 0;  // on at the start
    m_streams.push_back(stream);
}

std::int64_t Generator::dueOf(const Stream& stream) {
    return stream.edge >= 0 ? std::min(stream.due, stream.edge) : stream.due;
}

std::int64_t Generator::nextDue() const {
    std::int64_t due = dueOf(m_streams.front());
    for (const Stream& stream : m_streams) due = std::min(due, dueOf(stream));
    return due;
}

std::int64_t Generator::lapStartMicros(int lap) {
    return std::llround(m_car.lapStart(lap) * 1e6);
}

// Edge n of a flag: even n switch it on, odd n off again a pulse later.
std::int64_t Generator::edgeTime(const Stream& stream, std::int64_t number) {
    const std::int64_t pulse = number / 2;
    const std::int64_t offset = (number % 2) * kPulseMicros;
    if (stream.kind == Kind::TimePulse) return pulse * kSecond + offset;
    return lapStartMicros(static_cast<int>(pulse)) + offset;
}

bool Generator::flagOn(Kind kind, std::int64_t micros) {
    if (kind == Kind::TimePulse) return micros % kSecond < kPulseMicros;
    int lap = m_car.lapAt(static_cast<double>(micros) / 1e6);
    // The lap boundaries are whole microseconds here; settle a moment right on one.
    while (lapStartMicros(lap + 1) <= micros) ++lap;
    while (lap > 0 && lapStartMicros(lap) > micros) --lap;
    return micros - lapStartMicros(lap) < kPulseMicros;
}

const CarState& Generator::stateAt(std::int64_t micros) {
    if (micros != m_stateMicros) {
        m_state = m_car.at(static_cast<double>(micros) / 1e6);
        m_stateMicros = micros;
    }
    return m_state;
}

Emitted Generator::next(live::ByteVector& out) {
    Stream* chosen = &m_streams.front();
    for (Stream& stream : m_streams) {
        if (dueOf(stream) < dueOf(*chosen)) chosen = &stream;
    }
    const std::int64_t micros = dueOf(*chosen);
    encode(*chosen, micros, out);
    if (chosen->due == micros) chosen->due += chosen->period;
    if (chosen->edge == micros) chosen->edge = edgeTime(*chosen, ++chosen->edgeCount);
    ++m_counts[static_cast<std::size_t>(chosen->typeCode)];
    ++m_messages;
    return {micros, chosen->typeCode};
}

void Generator::encode(const Stream& stream, std::int64_t micros, live::ByteVector& out) {
    const double seconds = static_cast<double>(micros) / 1e6;
    switch (stream.kind) {
        case Kind::Accelerations: {
            const CarState& state = stateAt(micros);
            live::EncodeAccelerations(out, state.lateralG + m_random.gaussian(0.02),
                                      state.longitudinalG + m_random.gaussian(0.02));
            break;
        }
        case Kind::GpsPosition: {
            const CarState& state = stateAt(micros);
            // The fix wanders round the true position by a few decimetres (a first-order
            // random walk), and the receiver's own accuracy estimate breathes with the sky.
            m_gpsErrorEast = 0.97 * m_gpsErrorEast + m_random.gaussian(0.06);
            m_gpsErrorNorth = 0.97 * m_gpsErrorNorth + m_random.gaussian(0.06);
            const GeoPosition fix = m_car.circuit().toGeo(state.point.x + m_gpsErrorEast,
                                                          state.point.y + m_gpsErrorNorth);
            const double accuracy = 0.6 + 0.2 * std::sin(2.0 * kPi * seconds / 97.0) +
                                    std::fabs(m_random.gaussian(0.05));
            live::EncodeGpsPosition(out, fix.longitude, fix.latitude, accuracy);
            break;
        }
        case Kind::GpsSpeed: {
            const CarState& state = stateAt(micros);
            const double accuracy = 0.12 + 0.04 * std::sin(2.0 * kPi * seconds / 53.0) +
                                    std::fabs(m_random.gaussian(0.01));
            live::EncodeGpsSpeed(out, std::max(0.0, state.speed + m_random.gaussian(0.04)),
                                 accuracy);
            break;
        }
        case Kind::LapBeacon:
        case Kind::TimePulse:
            live::EncodeFlag(out, stream.typeCode, flagOn(stream.kind, micros));
            break;
        case Kind::Wheel: {
            const double hertz = WheelSpeedHertz(stream.input, stateAt(micros));
            live::EncodeFrequency(out, stream.typeCode, hertz * (1.0 + m_random.gaussian(0.002)));
            break;
        }
        case Kind::Rpm: {
            const double hertz = RpmInputHertz(stateAt(micros));
            live::EncodeFrequency(out, stream.typeCode, hertz * (1.0 + m_random.gaussian(0.002)));
            break;
        }
        case Kind::Analogue: {
            const AnalogueInput& input = kAnalogueTable[static_cast<std::size_t>(stream.input - 1)];
            const double volts =
                AnalogueVolts(stream.input, stateAt(micros)) + m_random.gaussian(input.noiseVolts);
            // Sensors on the 5 V supply cannot read outside it.
            const double ceiling = input.maxVolts <= 5.0 ? 5.0 : 20.0;
            live::EncodeAnalogue(out, stream.typeCode, std::clamp(volts, 0.0, ceiling));
            break;
        }
        case Kind::Count:
            // The unit's count of messages sent before this one, in its 24 bits: a reader can tell
            // from it how many it missed.
            live::EncodeCount(out, static_cast<std::uint32_t>(m_messages % kCountModulus));
            break;
        case Kind::Block: {
            const std::size_t length = kMinBlock + m_random.below(kMaxBlock - kMinBlock + 1);
            m_block.resize(length);
            for (auto& byte : m_block) byte = static_cast<std::uint8_t>(m_random.below(256));
            live::EncodeBlock(out, m_block);
            break;
        }
    }
}

std::string_view TypeName(int typeCode) {
    // An analogue input is reported by the sensor wired to it.
    const int row = live::AnalogueChannelRow(typeCode);
    if (row > 0) return kAnalogueTable[static_cast<std::size_t>(row - 1)].name;
    const live::MessageTypeInfo* type = live::FindMessageType(typeCode);
    return type != nullptr ? type->name : "unknown";
}

}  // namespace sim
