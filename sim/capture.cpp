// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/capture.h"

#include <algorithm>
#include <cmath>

#include "fileio/fileio.h"

namespace sim {

// Generates the simulated stream in slices of one second of run time and passes each to the file
// writer, so memory use doesn't grow with the duration. The file is committed after the last slice
// or an interruption, and the unit's totals are copied only once that succeeds.
CaptureResult WriteCapture(const std::string& path, const UnitSettings& settings, double seconds,
                           const std::atomic<bool>* interrupted) {
    CaptureResult result;
    // The negated comparison also catches NaN; infinity would keep the loop from reaching its end.
    if (!(seconds >= 0.0) || !std::isfinite(seconds)) {
        result.error = "the duration must be a number of seconds, 0 or more";
        return result;
    }
    fileio::FileWriter file;
    const fileio::WriteResult opened = file.open(path);
    if (!opened.ok()) {
        result.error = opened.message;
        return result;
    }

    SimulatedUnit unit(settings);
    live::ByteVector chunk;
    chunk.reserve(16384);
    // For 2.5 seconds the slices end at 1, 2 and 2.5; for 0 a single pass ends at 0.
    for (double second = 1.0;; second += 1.0) {
        if (interrupted != nullptr && interrupted->load()) {
            result.interrupted = true;
            // Leaving the loop still reaches the commit, so an interrupted capture can end with
            // both ok and interrupted set.
            break;
        }
        chunk.clear();
        const double until = std::min(second, seconds);
        unit.generateUntil(until, chunk);
        const fileio::WriteResult written = file.write(chunk);
        if (!written.ok()) {
            file.abort();
            result.error = written.message;
            return result;
        }
        result.seconds = until;
        if (until >= seconds) break;
    }
    const fileio::WriteResult committed = file.commit();
    if (!committed.ok()) {
        result.error = committed.message;
        return result;
    }
    result.ok = true;
    result.sent = unit.sentCounts();
    result.messages = unit.messagesSent();
    result.bytes = unit.bytesSent();
    result.bytesDamaged = unit.bytesDamaged();
    return result;
}

}  // namespace sim
