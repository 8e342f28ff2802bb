// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The acquisition unit's message schedule: which message goes out when, carrying what the
// car's sensors read at that moment. Deterministic for a seed.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "live/encoder.h"
#include "live/messagetypes.h"
#include "sim/car.h"
#include "sim/random.h"

namespace sim {

// Indexed by type code; indices below live::kFirstTypeCode stay 0.
inline constexpr int kTypeCodes = live::kLastTypeCode + 1;
using TypeCounts = std::array<std::uint64_t, kTypeCodes>;

// The line speed at which every message goes at its full rate. Slower lines get every periodic
// message proportionally less often, so the stream keeps the same share of the line; the edges
// of the lap beacon and the time pulse are always sent.
inline constexpr int kFullRateBitsPerSecond = 115200;
inline constexpr std::int64_t kPulseMicros = 100000;  // lap beacon and time pulse stay on 0.1 s

struct Emitted {
    std::int64_t micros = 0;  // the moment the message describes, since the unit started
    int typeCode = 0;
};

class Generator {
  public:
    Generator(std::uint64_t seed, int bitsPerSecond);

    // When the next message is due, in microseconds since the start.
    [[nodiscard]] std::int64_t nextDue() const;
    // Appends the next message (in time order; ties in a fixed order) to `out`.
    Emitted next(live::ByteVector& out);

    [[nodiscard]] const TypeCounts& counts() const { return m_counts; }
    [[nodiscard]] std::uint64_t messages() const { return m_messages; }
    [[nodiscard]] Car& car() { return m_car; }
    // Periods are the full-rate ones times this (1 at 115200 bit/s and above).
    [[nodiscard]] double rateDivisor() const { return m_rateDivisor; }

  private:
    enum class Kind {
        Accelerations,
        GpsPosition,
        GpsSpeed,
        LapBeacon,
        TimePulse,
        Wheel,
        Rpm,
        Analogue,
        Count,
        Block
    };
    struct Stream {
        Kind kind = Kind::Count;
        int typeCode = 0;
        int input = 0;               // wheel input 1..4 or analogue row 1..16
        std::int64_t period = 0;     // microseconds
        std::int64_t due = 0;        // next periodic message
        std::int64_t edge = -1;      // next state change of a flag, -1 for other kinds
        std::int64_t edgeCount = 0;  // state changes already scheduled
    };

    void add(Kind kind, int typeCode, int input, std::int64_t fullRatePeriod);
    [[nodiscard]] static std::int64_t dueOf(const Stream& stream);
    [[nodiscard]] std::int64_t edgeTime(const Stream& stream, std::int64_t number);
    [[nodiscard]] bool flagOn(Kind kind, std::int64_t micros);
    [[nodiscard]] std::int64_t lapStartMicros(int lap);
    [[nodiscard]] const CarState& stateAt(std::int64_t micros);
    void encode(const Stream& stream, std::int64_t micros, live::ByteVector& out);

    Car m_car;
    Random m_random;
    double m_rateDivisor = 1.0;
    std::vector<Stream> m_streams;
    TypeCounts m_counts{};
    std::uint64_t m_messages = 0;
    CarState m_state;
    std::int64_t m_stateMicros = -1;
    double m_gpsErrorEast = 0.0;  // metres, a slowly wandering fix error
    double m_gpsErrorNorth = 0.0;
    std::vector<std::uint8_t> m_block;
};

// A short name for a message type, for reports ("accelerations", "analogue", ...).
[[nodiscard]] std::string_view TypeName(int typeCode);

}  // namespace sim
