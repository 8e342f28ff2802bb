// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The content hash that identifies a recorded file in the library whatever its name: XXH64
// (seed 0) of the file's bytes, fed in pieces of any size. 64 bits with the file's size beside
// it; fast enough (several GB/s) that hashing costs little beside the scan of the stream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sessionlibrary {

class ContentHash {
  public:
    void feed(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::uint64_t value() const;
    // The value as 16 lower-case hexadecimal digits: "ef46db3751d8e999" for no bytes.
    [[nodiscard]] std::string hex() const;

  private:
    void consumeStripe(const std::uint8_t* p);

    std::array<std::uint64_t, 4> m_acc{};
    std::array<std::uint8_t, 32> m_buffer{};  // bytes short of a 32-byte stripe
    std::size_t m_buffered = 0;
    std::uint64_t m_total = 0;
    bool m_started = false;
};

}  // namespace sessionlibrary
