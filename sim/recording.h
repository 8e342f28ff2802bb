// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A capture of the simulated unit as the monitor records one: the messages of the first
// `seconds` of the unit at 115200 bit/s, gathered into reads of at least 230 bytes (what a
// recorder reading every 20 ms gets from a full line), one read every 20 ms of capture time.
// Fixtures of the tests and benchmarks that open recorded sessions.

#include <cstdint>
#include <string>

#include "live/encoder.h"

namespace sim {

struct RecordingSettings {
    std::uint64_t seed = 1;
    int seconds = 60;
    std::int64_t wallClockStartMicros = 0;  // the capture header's start time
};

// Writes the capture to `path` (created or truncated) and, when `stream` is given, appends the
// stream's bytes to it. Returns why the file could not be written; empty when it was.
[[nodiscard]] std::string WriteRecording(const std::string& path, const RecordingSettings& settings,
                                         live::ByteVector* stream = nullptr);

}  // namespace sim
