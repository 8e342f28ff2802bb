// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated acquisition unit as its serial line sees it: the generator's messages put on
// the line one byte per ten bit times (start, 8 data bits, stop), a message no earlier than it
// is due and no earlier than the line is free, with the chosen share of bytes damaged.

#include <cstdint>

#include "live/encoder.h"
#include "sim/generator.h"
#include "sim/noiseinjector.h"

namespace sim {

struct UnitSettings {
    std::uint64_t seed = 1;
    int bitsPerSecond = kFullRateBitsPerSecond;  // serial line speed, 8N1
    double noiseRate = 0.0;                      // share of bytes damaged, 0 to 1
};

class SimulatedUnit {
  public:
    explicit SimulatedUnit(const UnitSettings& settings);

    // Real-time output: appends every byte whose turn on the line has come `seconds` after the
    // unit started (a message may be left part-sent).
    void release(double seconds, live::ByteVector& out);
    // Appends the rest of a part-sent message, so the output ends on a message boundary.
    void finishMessage(live::ByteVector& out);
    // Capture output: appends, whole and without waiting for the line, every message due
    // before `seconds` after the start.
    void generateUntil(double seconds, live::ByteVector& out);

    // Messages whose last byte has been handed out, by type code.
    [[nodiscard]] const TypeCounts& sentCounts() const { return m_sent; }
    [[nodiscard]] std::uint64_t messagesSent() const { return m_messagesSent; }
    [[nodiscard]] std::uint64_t bytesSent() const { return m_bytesSent; }
    [[nodiscard]] std::uint64_t bytesDamaged() const { return m_noise.bytesDamaged(); }
    // The longest a message has waited for the line, in seconds: near zero while the line
    // carries the stream comfortably.
    [[nodiscard]] double longestWait() const { return m_longestWait; }
    [[nodiscard]] const UnitSettings& settings() const { return m_settings; }
    [[nodiscard]] Generator& generator() { return m_generator; }

  private:
    void takeNext();
    void hand(live::ByteVector& out, std::size_t count);

    UnitSettings m_settings;
    Generator m_generator;
    NoiseInjector m_noise;
    double m_byteSeconds = 0.0;
    live::ByteVector m_message;  // the message on the line
    std::size_t m_offset = 0;    // its bytes handed out so far
    int m_messageType = 0;
    double m_messageStart = 0.0;  // seconds: its first byte's turn on the line
    double m_lineFree = 0.0;      // seconds: when the line is free after the last message
    TypeCounts m_sent{};
    std::uint64_t m_messagesSent = 0;
    std::uint64_t m_bytesSent = 0;
    double m_longestWait = 0.0;
};

}  // namespace sim
