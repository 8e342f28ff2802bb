// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the data of a stream is bad, for a strip under a time axis: the stream's bytes in no
// message (damaged, noise, cut) and the samples the plausibility rules rejected, gathered into
// bins of time. Drawing is the widgets'; what a bin holds is decided here, for the viewer's
// plots and the monitor's live plot alike.

#include <cstdint>
#include <span>
#include <vector>

#include "live/messagetypes.h"

namespace session {

class Session;

// Something that happened at `time` (seconds), `count` times: bytes skipped, samples rejected.
struct QualityEvent {
    double time = 0.0;
    std::uint64_t count = 0;
};

// A stretch of time with bad data.
struct QualityMark {
    double start = 0.0;  // seconds
    double end = 0.0;
    std::uint64_t skippedBytes = 0;
    std::uint64_t rejectedSamples = 0;
};

// [t0, t1) split into `bins` equal bins; the bins holding any skipped byte or rejected sample,
// in time order (the empty ones left out). Events in time order; those outside [t0, t1) are
// left out; t1 <= t0 or bins < 1: none.
[[nodiscard]] std::vector<QualityMark> QualityMarks(std::span<const QualityEvent> skipped,
                                                    std::span<const QualityEvent> rejected,
                                                    double t0, double t1, int bins);

// A session's events, in time order: its skipped bytes and its rejected samples (one each).
[[nodiscard]] std::vector<QualityEvent> SkippedEvents(const Session& session);
[[nodiscard]] std::vector<QualityEvent> RejectedEvents(const Session& session);

// Whether the value a readout shows for `quantity` at `seconds` (its last accepted sample at or
// before then) is held over a rejected sample: one of the quantity's message type was rejected
// after that sample and at or before `seconds`. False before the first sample.
[[nodiscard]] bool HeldOverRejected(const Session& session, live::Quantity quantity,
                                    double seconds);

}  // namespace session
