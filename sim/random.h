// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small, fully specified random source (xoshiro256** seeded through splitmix64), so that a seed
// gives the same stream on every compiler and standard library; the standard distributions are
// implementation-defined and would not.

#include <cmath>
#include <cstdint>

namespace sim {

class Random {
  public:
    explicit Random(std::uint64_t seed) {
        for (auto& word : m_state) word = splitMix(seed);
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(m_state[1] * 5, 7) * 9;
        const std::uint64_t t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = rotl(m_state[3], 45);
        return result;
    }

    // Uniform in [0, 1), 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // Whole number in [0, bound), bound > 0.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
    // Normal with mean 0 and the given standard deviation (Box-Muller, one value per call).
    double gaussian(double sigma) {
        constexpr double kTwoPi = 6.283185307179586;
        const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
        const double u2 = uniform();
        return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
    }

    // A well-mixed 64-bit value of a seed and a key, for values that must not depend on the order
    // in which they are asked for (the pace of lap k, ...).
    [[nodiscard]] static std::uint64_t mix(std::uint64_t seed, std::uint64_t key) {
        std::uint64_t state = seed ^ (key * 0xD1B54A32D192ED03ULL);
        return splitMix(state);
    }

  private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t splitMix(std::uint64_t& state) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    std::uint64_t m_state[4] = {};
};

}  // namespace sim
