// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The content hash that identifies a recorded file in the library whatever its name: XXH64
// (seed 0, libxxhash) of the file's bytes, fed in pieces of any size. 64 bits with the file's
// size beside it; fast enough (several GB/s) that hashing costs little beside the scan of the
// stream.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct XXH64_state_s;

namespace sessionlibrary {

class ContentHash {
  public:
    ContentHash();

    void feed(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::uint64_t value() const;
    // The value as 16 lower-case hexadecimal digits: "ef46db3751d8e999" for no bytes.
    [[nodiscard]] std::string hex() const;

  private:
    struct FreeState {
        void operator()(XXH64_state_s* state) const;
    };
    std::unique_ptr<XXH64_state_s, FreeState> m_state;
};

}  // namespace sessionlibrary
