// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionlibrary/contenthash.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using sessionlibrary::ContentHash;

// Checks ContentHash against fixed XXH64 answers, then against itself with the same bytes fed in
// different pieces. hashOf feeds a whole buffer in one call, and its result is what the split
// feeds must reproduce.
std::string hashOf(const std::vector<std::uint8_t>& bytes) {
    ContentHash hash;
    hash.feed(bytes);
    return hash.hex();
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(ContentHash, KnownAnswers) {
    // Values of the reference XXH64 (seed 0), from libxxhash 0.8.1.
    std::vector<std::uint8_t> long1027;
    // Four runs of 0 to 255 and three letters make 1027 bytes: 32 full stripes of 32 bytes, which
    // XXH64 takes at a time, and a tail of 3.
    for (int copy = 0; copy < 4; ++copy) {
        for (int b = 0; b < 256; ++b) long1027.push_back(static_cast<std::uint8_t>(b));
    }
    for (const char c : std::string("xyz")) long1027.push_back(static_cast<std::uint8_t>(c));
    const struct Case {
        std::vector<std::uint8_t> bytes;
        const char* hex;
    } cases[] = {
        {{}, "ef46db3751d8e999"},
        {bytesOf("abc"), "44bc2cf5ad770999"},
        {bytesOf("The quick brown fox jumps over the lazy dog"), "0b242d361fda71bc"},
        {long1027, "e146cb31b65bc21a"},
    };
    for (const Case& c : cases) EXPECT_EQ(hashOf(c.bytes), c.hex) << c.bytes.size() << " bytes";
}

TEST(ContentHash, PiecesOfAnySizeGiveTheWholesHash) {
    std::vector<std::uint8_t> bytes(300);
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::string whole = hashOf(bytes);
    // Cuts at 0 and 300 feed an empty piece first or last, which must not change the hash.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        ContentHash hash;
        hash.feed(std::span(bytes).first(cut));
        hash.feed(std::span(bytes).subspan(cut));
        ASSERT_EQ(hash.hex(), whole) << "cut at " << cut;
    }
    ContentHash chunks;
    for (std::size_t i = 0; i < bytes.size();) {
        // Pieces have 0 to 39 bytes, so some are empty and some exceed a stripe; the minimum keeps
        // the last one inside the buffer.
        const std::size_t n = std::min<std::size_t>(random() % 40, bytes.size() - i);
        chunks.feed(std::span(bytes).subspan(i, n));
        i += n;
    }
    EXPECT_EQ(chunks.hex(), whole);
}

}  // namespace
