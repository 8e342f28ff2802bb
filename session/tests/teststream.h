// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Streams with messages at chosen offsets, for time base, lap and export tests: the gaps between
// messages are filled with type-19 blocks (zero bytes where fewer than 3 remain), which carry no
// quantity.

#include <cstdint>
#include <vector>

#include "live/encoder.h"
#include "live/messagetypes.h"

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

}  // namespace sessiontest
