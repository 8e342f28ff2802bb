// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Damages a share of the bytes of a stream, as a noisy line would: each byte independently,
// with the given probability, is replaced by a different value.

#include <cstdint>
#include <span>

#include "sim/random.h"

namespace sim {

class NoiseInjector {
  public:
    NoiseInjector(double rate, std::uint64_t seed);  // rate is limited to 0..1

    void damage(std::span<std::uint8_t> bytes);

    [[nodiscard]] double rate() const { return m_rate; }
    [[nodiscard]] std::uint64_t bytesSeen() const { return m_seen; }
    [[nodiscard]] std::uint64_t bytesDamaged() const { return m_damaged; }

  private:
    void drawGap();

    double m_rate = 0.0;
    Random m_random;
    std::uint64_t m_gap = 0;  // undamaged bytes before the next damaged one
    std::uint64_t m_seen = 0;
    std::uint64_t m_damaged = 0;
};

}  // namespace sim
