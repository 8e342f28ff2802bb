// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionlibrary/contenthash.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace sessionlibrary {

namespace {

constexpr std::uint64_t kPrime1 = 11400714785074694791ULL;
constexpr std::uint64_t kPrime2 = 14029467366897019727ULL;
constexpr std::uint64_t kPrime3 = 1609587929392839161ULL;
constexpr std::uint64_t kPrime4 = 9650029242287828579ULL;
constexpr std::uint64_t kPrime5 = 2870177450012600261ULL;

// Little-endian reads, whatever the machine's byte order.
std::uint64_t read64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

std::uint32_t read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t round(std::uint64_t acc, std::uint64_t input) {
    acc += input * kPrime2;
    return std::rotl(acc, 31) * kPrime1;
}

std::uint64_t mergeRound(std::uint64_t acc, std::uint64_t value) {
    acc ^= round(0, value);
    return acc * kPrime1 + kPrime4;
}

}  // namespace

void ContentHash::consumeStripe(const std::uint8_t* p) {
    if (!m_started) {
        m_acc = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
        m_started = true;
    }
    for (std::size_t lane = 0; lane < 4; ++lane)
        m_acc[lane] = round(m_acc[lane], read64(p + 8 * lane));
}

void ContentHash::feed(std::span<const std::uint8_t> bytes) {
    m_total += bytes.size();
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    if (m_buffered > 0) {
        const std::size_t take = std::min(n, m_buffer.size() - m_buffered);
        std::memcpy(m_buffer.data() + m_buffered, p, take);
        m_buffered += take;
        p += take;
        n -= take;
        if (m_buffered < m_buffer.size()) return;
        consumeStripe(m_buffer.data());
        m_buffered = 0;
    }
    while (n >= 32) {
        consumeStripe(p);
        p += 32;
        n -= 32;
    }
    if (n > 0) std::memcpy(m_buffer.data(), p, n);
    m_buffered = n;
}

std::uint64_t ContentHash::value() const {
    std::uint64_t h = 0;
    if (m_started) {
        h = std::rotl(m_acc[0], 1) + std::rotl(m_acc[1], 7) + std::rotl(m_acc[2], 12) +
            std::rotl(m_acc[3], 18);
        for (const std::uint64_t acc : m_acc) h = mergeRound(h, acc);
    } else {
        h = kPrime5;
    }
    h += m_total;
    const std::uint8_t* p = m_buffer.data();
    std::size_t n = m_buffered;
    for (; n >= 8; p += 8, n -= 8) {
        h ^= round(0, read64(p));
        h = std::rotl(h, 27) * kPrime1 + kPrime4;
    }
    if (n >= 4) {
        h ^= static_cast<std::uint64_t>(read32(p)) * kPrime1;
        h = std::rotl(h, 23) * kPrime2 + kPrime3;
        p += 4;
        n -= 4;
    }
    for (; n > 0; ++p, --n) {
        h ^= *p * kPrime5;
        h = std::rotl(h, 11) * kPrime1;
    }
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

std::string ContentHash::hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value()));
    return text;
}

}  // namespace sessionlibrary
