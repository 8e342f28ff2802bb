// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A capture sink that keeps what it is given in memory, for tests that build a capture file's
// bytes without touching the disk.

#include "session/capture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace session::testing {

class MemorySink final : public ByteSink {
  public:
    bool write(ByteSpan bytes) override {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool flush() override { return true; }
    [[nodiscard]] std::string errorText() const override { return {}; }

    std::vector<std::uint8_t> data;
};

}  // namespace session::testing
