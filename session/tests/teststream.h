// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Streams with messages at chosen offsets, for time base, lap and export tests: the gaps between
// messages are filled with type-19 blocks (zero bytes where fewer than 3 remain), which carry no
// quantity.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "live/encoder.h"
#include "live/messagetypes.h"
#include "sim/generator.h"

namespace sessiontest {

class StreamWriter {
  public:
    // Appends `message` so that its type byte lies at `offset` (at or after the end so far).
    void at(std::uint64_t offset, const live::ByteVector& message) {
        std::uint64_t gap = offset - m_bytes.size();
        while (gap > 0) {
            if (gap < 3) {
                m_bytes.insert(m_bytes.end(), gap, std::uint8_t{0});
                break;
            }
            std::uint64_t block = gap < 258 ? gap : 258;
            if (gap - block == 1 || gap - block == 2) block -= 3;
            live::EncodeBlock(m_bytes, std::vector<std::uint8_t>(block - 3, 0));
            gap -= block;
        }
        m_bytes.insert(m_bytes.end(), message.begin(), message.end());
    }
    void pulse(std::uint64_t offset, bool on) {
        at(offset, flag(live::MessageType::TimePulse, on));
    }
    void beacon(std::uint64_t offset, bool on) {
        at(offset, flag(live::MessageType::LapBeacon, on));
    }
    void analogue(std::uint64_t offset, int row, double volts) {
        live::ByteVector m;
        live::EncodeAnalogue(m, live::AnalogueTypeCode(row), volts);
        at(offset, m);
    }
    void accelerations(std::uint64_t offset, double lateral, double longitudinal) {
        live::ByteVector m;
        live::EncodeAccelerations(m, lateral, longitudinal);
        at(offset, m);
    }
    void position(std::uint64_t offset, double longitude, double latitude) {
        live::ByteVector m;
        live::EncodeGpsPosition(m, longitude, latitude, 0.5);
        at(offset, m);
    }
    void speed(std::uint64_t offset, double metresPerSecond) {
        live::ByteVector m;
        live::EncodeGpsSpeed(m, metresPerSecond, 0.1);
        at(offset, m);
    }
    [[nodiscard]] const live::ByteVector& bytes() const { return m_bytes; }
    [[nodiscard]] std::uint64_t size() const { return m_bytes.size(); }

  private:
    static live::ByteVector flag(live::MessageType type, bool on) {
        live::ByteVector m;
        live::EncodeFlag(m, live::code(type), on);
        return m;
    }
    live::ByteVector m_bytes;
};

// The simulated unit's stream of `seed` up to `micros`, with the offset and state of every message
// of two on/off states (the lap beacon and the time pulse).
struct SimulatedStates {
    live::ByteVector bytes;
    std::vector<std::pair<std::size_t, bool>> beacon;
    std::vector<std::pair<std::size_t, bool>> pulse;
};
inline SimulatedStates SimulateStates(std::uint64_t seed, double micros) {
    SimulatedStates out;
    sim::Generator generator(seed, 115200);
    const int beacon = live::code(live::MessageType::LapBeacon);
    const int pulse = live::code(live::MessageType::TimePulse);
    while (static_cast<double>(generator.nextDue()) < micros) {
        const std::size_t offset = out.bytes.size();
        const sim::Emitted e = generator.next(out.bytes);
        const bool on = out.bytes[offset + 1] != 0;
        if (e.typeCode == beacon) out.beacon.emplace_back(offset, on);
        if (e.typeCode == pulse) out.pulse.emplace_back(offset, on);
    }
    return out;
}

// The offsets of the messages that change a state to `to`, the state before the first message
// being `before`.
inline std::vector<std::size_t> Changes(const std::vector<std::pair<std::size_t, bool>>& states,
                                        bool to, bool before) {
    std::vector<std::size_t> out;
    bool state = before;
    for (const auto& [offset, on] : states) {
        if (on == to && state != to) out.push_back(offset);
        state = on;
    }
    return out;
}

}  // namespace sessiontest
