// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A capture of the simulated unit's stream written to a file as fast as it can be made: the
// messages of the first `seconds` of the run, whole, back to back (the line's idle time leaves
// no trace in a capture).

#include <atomic>
#include <cstdint>
#include <string>

#include "sim/simulatedunit.h"

namespace sim {

struct CaptureResult {
    bool ok = false;
    std::string error;         // why the file could not be written
    bool interrupted = false;  // stopped early on request; the file holds what was made
    double seconds = 0.0;      // seconds of the run the file holds
    TypeCounts sent{};         // messages in the file, by type code
    std::uint64_t messages = 0;
    std::uint64_t bytes = 0;
    std::uint64_t bytesDamaged = 0;
};

// Writes the capture by the rule of fileio::FileWriter: a regular file is put in place once
// complete, so that a failed write (full disk, ...) never leaves a half-written file under the
// name, nor replaces an earlier one; a link is followed; a device or FIFO gets the bytes as
// they are made; a folder is refused. `interrupted`, when given, is polled between seconds of
// the run.
[[nodiscard]] CaptureResult WriteCapture(const std::string& path, const UnitSettings& settings,
                                         double seconds,
                                         const std::atomic<bool>* interrupted = nullptr);

}  // namespace sim
