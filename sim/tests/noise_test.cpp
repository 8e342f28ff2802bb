// SPDX-License-Identifier: GPL-3.0-or-later
// --noise RATE damages that share of the bytes, and only bytes: the stream keeps its length and
// its messages, so a reader can resynchronise.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "live/scanner.h"
#include "sim/noiseinjector.h"
#include "sim/simulatedunit.h"

namespace {

TEST(Noise, DamagesTheRequestedShareOfBytes) {
    constexpr std::size_t kBytes = 1000000;
    for (const double rate : {0.0, 0.0005, 0.01, 0.2, 1.0}) {
        sim::NoiseInjector noise(rate, 1);
        const std::vector<std::uint8_t> clean(kBytes, 0x5A);
        std::vector<std::uint8_t> bytes = clean;
        // In pieces of varying size, as the line hands them over.
        for (std::size_t at = 0, piece = 1; at < kBytes; piece = piece * 5 % 997 + 1) {
            const std::size_t n = std::min(piece, kBytes - at);
            noise.damage(std::span<std::uint8_t>(bytes).subspan(at, n));
            at += n;
        }
        std::uint64_t changed = 0;
        for (std::size_t i = 0; i < kBytes; ++i) changed += bytes[i] != clean[i] ? 1U : 0U;
        EXPECT_EQ(changed, noise.bytesDamaged()) << "rate " << rate;  // a damaged byte changes
        EXPECT_EQ(noise.bytesSeen(), kBytes);
        // Within five standard deviations of the binomial count.
        const double expected = rate * static_cast<double>(kBytes);
        const double sigma = std::sqrt(static_cast<double>(kBytes) * rate * (1.0 - rate));
        EXPECT_NEAR(static_cast<double>(changed), expected, 5.0 * sigma + 0.5) << "rate " << rate;
    }
}

TEST(Noise, OutOfRangeRatesAreLimited) {
    EXPECT_EQ(sim::NoiseInjector(-0.5, 1).rate(), 0.0);
    EXPECT_EQ(sim::NoiseInjector(7.0, 1).rate(), 1.0);
    EXPECT_EQ(sim::NoiseInjector(std::nan(""), 1).rate(), 0.0);
}

TEST(Noise, NoisyStreamIsTheCleanOneWithBytesChanged) {
    sim::SimulatedUnit clean({21, 115200, 0.0});
    sim::SimulatedUnit noisy({21, 115200, 0.005});
    live::ByteVector a, b;
    clean.release(30.0, a);
    noisy.release(30.0, b);
    ASSERT_EQ(a.size(), b.size());
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i] ? 1U : 0U;
    EXPECT_EQ(differ, noisy.bytesDamaged());
    EXPECT_GT(differ, 0U);

    // A reader loses the damaged messages and a little around them, then finds its way back.
    live::StreamScanner scanner;
    scanner.feed(b, [](const live::LiveMessage&, std::uint64_t) {});
    scanner.finish([](const live::LiveMessage&, std::uint64_t) {});
    EXPECT_GT(scanner.skippedBytes(), 0U);
    EXPECT_GT(static_cast<double>(scanner.messageCount()),
              0.95 * static_cast<double>(noisy.messagesSent()));
}

}  // namespace
