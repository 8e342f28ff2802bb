// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/noiseinjector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

NoiseInjector::NoiseInjector(double rate, std::uint64_t seed)
    : m_rate(std::isnan(rate) ? 0.0 : std::clamp(rate, 0.0, 1.0)),
      m_random(Random::mix(seed, 0x4015E)) {
    drawGap();
}

// The gaps between damaged bytes of a Bernoulli stream are geometric: one draw per damaged
// byte rather than one per byte.
void NoiseInjector::drawGap() {
    if (m_rate <= 0.0) {
        m_gap = std::numeric_limits<std::uint64_t>::max();
    } else if (m_rate >= 1.0) {
        m_gap = 0;
    } else {
        const double u = 1.0 - m_random.uniform();  // (0, 1]
        const double gap = std::floor(std::log(u) / std::log1p(-m_rate));
        m_gap = gap >= 1e18 ? std::numeric_limits<std::uint64_t>::max()
                            : static_cast<std::uint64_t>(gap);
    }
}

void NoiseInjector::damage(std::span<std::uint8_t> bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        const std::size_t left = bytes.size() - index;
        if (m_gap >= left) {
            if (m_gap != std::numeric_limits<std::uint64_t>::max()) m_gap -= left;
            break;
        }
        index += static_cast<std::size_t>(m_gap);
        // XOR with 1..255 always changes the byte.
        bytes[index] ^= static_cast<std::uint8_t>(1 + m_random.below(255));
        ++m_damaged;
        ++index;
        drawGap();
    }
    m_seen += bytes.size();
}

}  // namespace sim
