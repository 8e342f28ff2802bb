// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/quality.h"

#include <algorithm>
#include <cmath>

#include "session/session.h"

namespace session {
namespace {

// Adds each event in [t0, t1) to its bin; `field` chooses the count it adds to.
template <typename Field>
void AddEvents(std::span<const QualityEvent> events, double t0, double t1, int bins,
               std::vector<QualityMark>& marks, Field field) {
    const auto byTime = [](const QualityEvent& e, double t) { return e.time < t; };
    // The binary search needs `events` sorted by time; it lands on the first event at or after t0,
    // so an event exactly at t0 counts.
    auto it = std::lower_bound(events.begin(), events.end(), t0, byTime);
    const double width = (t1 - t0) / bins;
    for (; it != events.end() && it->time < t1; ++it) {
        // With t0 = 0, t1 = 10 and 4 bins the width is 2.5, and an event at 7.5 goes to bin 3. The
        // clamp keeps the index valid should the division round up to `bins` for a time just below
        // t1.
        const int bin =
            std::clamp(static_cast<int>(std::floor((it->time - t0) / width)), 0, bins - 1);
        marks[static_cast<std::size_t>(bin)].*field += it->count;
    }
}

}  // namespace

std::vector<QualityMark> QualityMarks(std::span<const QualityEvent> skipped,
                                      std::span<const QualityEvent> rejected, double t0, double t1,
                                      int bins) {
    // Negated so that a NaN bound also returns no marks; past this line the bin width is positive.
    if (!(t1 > t0) || bins < 1) return {};
    std::vector<QualityMark> all(static_cast<std::size_t>(bins));
    AddEvents(skipped, t0, t1, bins, all, &QualityMark::skippedBytes);
    AddEvents(rejected, t0, t1, bins, all, &QualityMark::rejectedSamples);
    std::vector<QualityMark> marks;
    const double width = (t1 - t0) / bins;
    for (int b = 0; b < bins; ++b) {
        QualityMark m = all[static_cast<std::size_t>(b)];
        if (m.skippedBytes == 0 && m.rejectedSamples == 0) continue;
        m.start = t0 + b * width;
        // The last bin takes t1 itself, since t0 + bins * width can round to a slightly different
        // value.
        m.end = b + 1 == bins ? t1 : t0 + (b + 1) * width;
        marks.push_back(m);
    }
    return marks;
}

std::vector<QualityEvent> SkippedEvents(const Session& session) {
    std::vector<QualityEvent> events;
    events.reserve(session.skipped().size());
    for (const SkippedBytes& s : session.skipped()) events.push_back({s.time, s.bytes});
    return events;
}

std::vector<QualityEvent> RejectedEvents(const Session& session) {
    std::vector<QualityEvent> events;
    events.reserve(session.rejected().size());
    for (const RejectedSample& r : session.rejected()) events.push_back({r.time, 1});
    return events;
}

bool HeldOverRejected(const Session& session, live::Quantity quantity, double seconds) {
    const SeriesView series = session.series(quantity);
    const std::ptrdiff_t i = series.indexAt(seconds);
    if (i < 0) return false;
    const double from = series.time[static_cast<std::size_t>(i)];
    // Rejections carry a message type, not a quantity, so a rejection counts for each quantity
    // that shares the type.
    const int type = live::QuantityOf(quantity).typeCode;
    const auto rejected = session.rejected();
    // Starts strictly after the held sample: with one accepted at 2.0 and one of its type rejected
    // at 2.5, the answer is true at 3.0 and false at 2.4. Needs the rejected samples in time
    // order.
    auto it = std::upper_bound(rejected.begin(), rejected.end(), from,
                               [](double t, const RejectedSample& r) { return t < r.time; });
    for (; it != rejected.end() && it->time <= seconds; ++it) {
        if (it->typeCode == type) return true;
    }
    return false;
}

}  // namespace session
