// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/plausibility.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "session/session.h"

namespace session {

namespace {

using Q = live::Quantity;

// Limits: what the unit reports at most (0-5 V analogue range), what a car does (accelerations,
// speeds), what a receiver still calls a fix (accuracies), the supply an analogue input can see.
// Steps: the largest change between neighbouring samples a real signal makes at the unit's rates,
// with room to spare. False messages carry values spread over the whole field (an analogue field
// reaches 65.5 V, a speed 43,000 km/s, an acceleration 128 g), so the ranges catch most and the
// step the rest.
constexpr std::array<QuantityLimits, live::kQuantityCount> makeLimits() {
    std::array<QuantityLimits, live::kQuantityCount> table = {{
        {Q::LateralAcceleration, true, -8.0, 8.0, 2.5, 0.0},
        {Q::LongitudinalAcceleration, true, -8.0, 8.0, 2.5, 0.0},
        {Q::Longitude, true, -180.0, 180.0, 0.0, 0.0},  // steps: the GPS rule
        {Q::Latitude, true, -90.0, 90.0, 0.0, 0.0},
        {Q::PositionalAccuracy, true, 0.0, 10000.0, 50.0, 0.5},
        {Q::PositionX, false, 0.0, 0.0, 0.0, 0.0},  // derived from the accepted fixes
        {Q::PositionY, false, 0.0, 0.0, 0.0, 0.0},
        {Q::Speed, true, 0.0, kFastestCar, 10.0, 0.0},
        {Q::SpeedAccuracy, true, 0.0, 50.0, 5.0, 0.5},
        {Q::TimePulse, false, 0.0, 1.0, 0.0, 0.0},  // states: MarkFlagGlitches
        {Q::LapBeacon, false, 0.0, 1.0, 0.0, 0.0},
        {Q::Frequency1, true, 0.0, 10000.0, 0.5, 0.2},
        {Q::Frequency2, true, 0.0, 10000.0, 0.5, 0.2},
        {Q::Frequency3, true, 0.0, 10000.0, 0.5, 0.2},
        {Q::Frequency4, true, 0.0, 10000.0, 0.5, 0.2},
        {Q::RpmInput, true, 0.0, 10000.0, 0.5, 0.2},
    }};
    for (int row = 0; row < live::kAnalogueInputs; ++row) {
        const auto i = static_cast<std::size_t>(static_cast<int>(Q::Channel1) + row);
        // Sensors read 0-5 V, but an input may watch the battery (11-15 V on a 12 V car): the
        // limit is what a 24 V supply reaches, the step rule judges the rest. A false value
        // lands anywhere in the field's 65.5 V, so the step decides how many in range pass:
        // 0.3 V, a twentieth of a sensor's range (a real lone step is below 0.1 V).
        table[i] = {static_cast<Q>(i), true, 0.0, 32.0, 0.3, 0.0};
    }
    return table;
}

constexpr std::array<QuantityLimits, live::kQuantityCount> kLimits = makeLimits();

constexpr bool limitsFollowTheQuantities() {
    for (std::size_t i = 0; i < kLimits.size(); ++i) {
        if (static_cast<std::size_t>(kLimits[i].quantity) != i) return false;
    }
    return true;
}
static_assert(limitsFollowTheQuantities());

}  // namespace

std::string_view RejectionName(Rejection why) {
    switch (why) {
        case Rejection::None:
            return "";
        case Rejection::OutOfRange:
            return "out of range";
        case Rejection::GpsJump:
            return "GPS jump";
        case Rejection::Isolated:
            return "isolated";
    }
    return "";
}

std::span<const QuantityLimits> PlausibilityLimits() {
    return kLimits;
}

const QuantityLimits& LimitsOf(live::Quantity quantity) {
    return kLimits[static_cast<std::size_t>(quantity)];
}

void MarkOutOfRange(const QuantityLimits& limits, std::span<const float> values,
                    std::span<Rejection> marks) {
    // The limits as the floats that decide alike: the least at or above the lower limit, the
    // greatest at or below the upper one (a value compares in float, without a conversion).
    float lo = static_cast<float>(limits.min);
    if (static_cast<double>(lo) < limits.min) lo = std::nextafter(lo, HUGE_VALF);
    float hi = static_cast<float>(limits.max);
    if (static_cast<double>(hi) > limits.max) hi = std::nextafter(hi, -HUGE_VALF);
    const auto out = [lo, hi](float v) { return !(v >= lo && v <= hi); };  // NaN is out
    const auto mark = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (marks[i] == Rejection::None && out(values[i])) marks[i] = Rejection::OutOfRange;
        }
    };
    // Blocks with every value in range, nearly all of them, are only looked at.
    constexpr std::size_t kBlock = 16;
    const std::size_t size = values.size();
    std::size_t i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        const float* block = values.data() + i;
        unsigned in = 0;  // NaN is not in
        for (std::size_t k = 0; k < kBlock; ++k) {
            in += static_cast<unsigned>(block[k] >= lo) & static_cast<unsigned>(block[k] <= hi);
        }
        if (in != kBlock) mark(i, i + kBlock);
    }
    mark(i, size);
}

void MarkIsolated(const QuantityLimits& limits, std::span<const float> values,
                  std::span<Rejection> marks) {
    // The unmarked samples in order; the decision for each looks at the unmarked ones around
    // it before this pass, so that two false values in a row cannot vouch for each other only
    // through a third. They are found as the pass goes: it marks only samples behind the
    // next one it looks for.
    const std::size_t size = values.size();
    const auto next = [&](std::size_t from) {
        while (from < size && marks[from] != Rejection::None) ++from;
        return from;
    };
    const auto v = [&](std::size_t i) { return static_cast<double>(values[i]); };
    const std::size_t first = next(0);
    std::size_t before = first;  // the unmarked sample before `at`
    std::size_t at = first < size ? next(first + 1) : size;
    const std::size_t third = at < size ? next(at + 1) : size;
    if (third >= size) return;  // fewer than three
    std::size_t twoBefore = size;
    if (detail::Contradicts(limits, v(first), v(at), v(third))) marks[first] = Rejection::Isolated;
    std::size_t after = third;
    // Most samples lie closer to the sample before them than any tolerance of the rule, which
    // no lone value does (it lies beyond its tolerance from both neighbours): a block of
    // unmarked samples, with the sample before it and the one after it, that spans no more
    // than the least tolerance any two of them give is passed over whole. A NaN decides
    // nothing either way, in a block or in the rule.
    constexpr std::size_t kBlock = 16;
    const auto calmUntil = [&](std::size_t from) {
        std::size_t end = from;
        while (end + kBlock + 1 <= size) {
            // The sample before, the sample after, then the block (in vector instructions).
            const float previous = values[end == from ? before : end - 1];
            const float following = values[end + kBlock];
            float lo = previous < following ? previous : following;
            float hi = previous > following ? previous : following;
            static_assert(sizeof(Rejection) == 1 && kBlock == 16);
            std::array<std::uint64_t, 2> blockMarks{};
            std::memcpy(blockMarks.data(), marks.data() + end, kBlock);
            const bool marked =
                (blockMarks[0] | blockMarks[1]) != 0 || marks[end + kBlock] != Rejection::None;
            // Four lanes, in the order a vector instruction takes them (a NaN is passed over).
            const float* block = values.data() + end;
            std::array<float, 4> lanesLo{lo, lo, lo, lo};
            std::array<float, 4> lanesHi{hi, hi, hi, hi};
            for (std::size_t i = 0; i < kBlock; i += 4) {
                for (std::size_t k = 0; k < 4; ++k) {
                    const float x = block[i + k];
                    lanesLo[k] = x < lanesLo[k] ? x : lanesLo[k];
                    lanesHi[k] = x > lanesHi[k] ? x : lanesHi[k];
                }
            }
            for (std::size_t k = 0; k < 4; ++k) {
                lo = lanesLo[k] < lo ? lanesLo[k] : lo;
                hi = lanesHi[k] > hi ? lanesHi[k] : hi;
            }
            // The neighbours' mean lies in [lo, hi]: its magnitude is at least `least`.
            const double least = lo > 0.0F ? lo : hi < 0.0F ? -hi : 0.0;
            const double tolerance = limits.step + limits.relative * least;
            if (marked || !(static_cast<double>(hi) - static_cast<double>(lo) <= tolerance)) {
                break;
            }
            end += kBlock;
        }
        return end;
    };
    std::size_t lookFrom = 0;  // where to look for a calm run again after a failed look
    for (;;) {
        if (after == at + 1 && at >= lookFrom) {
            // Every sample of [at, calm) lies within its least tolerance of the one before: none
            // is lone.
            const std::size_t calm = calmUntil(at);
            if (calm > at) {
                twoBefore = calm - 2;
                before = calm - 1;
                at = next(calm);
                if (at >= size) break;  // nothing unmarked after the run
                after = next(at + 1);
                continue;
            }
            lookFrom = at + kBlock;
        }
        const bool lone = after < size
                              ? detail::Contradicts(limits, v(at), v(before), v(after))
                              : detail::Contradicts(limits, v(at), v(before), v(twoBefore));
        if (lone) marks[at] = Rejection::Isolated;
        if (after >= size) break;
        twoBefore = before;
        before = at;
        at = after;
        after = next(at + 1);
    }
}

void MarkFlagGlitches(std::span<const float> values, std::span<Rejection> marks) {
    std::vector<StateRun> runs;  // first: index into values
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (marks[i] == Rejection::None) AddState(runs, values[i] == 1.0F ? 1 : 0, i);
    }
    for (const std::size_t r : FlagGlitchRuns(runs)) marks[runs[r].first] = Rejection::Isolated;
}

std::vector<std::size_t> FlagGlitchRuns(std::span<const StateRun> runs) {
    // By state: the usual (median) length of its runs; it repeats when that is three or more.
    std::array<double, 2> usual{};
    std::array<bool, 2> repeated{};
    for (int state = 0; state < 2; ++state) {
        std::vector<std::uint64_t> lengths;
        for (const StateRun& run : runs) {
            if (run.state == state) lengths.push_back(run.length);
        }
        if (lengths.size() < 3) continue;
        const auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
        std::nth_element(lengths.begin(), middle, lengths.end());
        usual[static_cast<std::size_t>(state)] = static_cast<double>(*middle);
        repeated[static_cast<std::size_t>(state)] = *middle >= 3;
    }
    // A stretch of lone messages (runs of one, of states that repeat): the fewest messages go
    // that leave no lone one, so "0 0 0 1 0 0 0" drops the 1 and "1 1 1 0 1 0 1 1 1" keeps its
    // two real 0s and drops the 1; on a tie, see below.
    const auto lone = [&](const StateRun& run) {
        return run.length == 1 && repeated[static_cast<std::size_t>(run.state)];
    };
    std::vector<std::size_t> dropped;
    for (std::size_t r = 0; r < runs.size();) {
        if (!lone(runs[r])) {
            ++r;
            continue;
        }
        std::size_t end = r;
        std::array<std::size_t, 2> count{};
        while (end < runs.size() && lone(runs[end])) {
            ++count[static_cast<std::size_t>(runs[end].state)];
            ++end;
        }
        // A lone state alone goes; among several, the fewer (dropping the more would leave
        // lone ones again).
        int drop = count[1] < count[0] ? 1 : 0;
        if (count[0] == 0 || count[1] == 0) {
            drop = count[1] > 0 ? 1 : 0;
        } else if (count[0] == count[1]) {
            // An edge lies in the stretch, between a run of one state before it and a run of
            // the other after it. Dropping one state's lone messages lengthens the run of the
            // other state by as many: the runs that then come closer to their states' usual
            // lengths win (a false "off" inside a pulse of three "on" messages leaves
            // "1 1 0 1 0 0": the pulse had three, so the 0 goes). Where a run is cut by the start
            // or the end of the stream, or both ways fit as well, the state of the run before
            // goes.
            const bool inner = r > 1 && end + 1 < runs.size();
            bool growBefore = false;
            if (inner) {
                const StateRun& before = runs[r - 1];
                const StateRun& after = runs[end];
                growBefore = detail::GrowsTheRunBefore(
                    usual[static_cast<std::size_t>(before.state)], before.length,
                    usual[static_cast<std::size_t>(after.state)], after.length, count[0]);
            }
            if (growBefore) {
                drop = runs[end].state;
            } else if (r > 0) {
                drop = runs[r - 1].state;
            } else if (end < runs.size()) {
                drop = runs[end].state;
            } else {
                drop = -1;  // nothing around to judge by
            }
        }
        // Not at the very ends, where a run may be cut by the start or the end of the stream.
        for (std::size_t k = r; k < end; ++k) {
            if (runs[k].state == drop && k > 0 && k + 1 < runs.size()) dropped.push_back(k);
        }
        r = end;
    }
    return dropped;
}

bool detail::GrowsTheRunBefore(double usualBefore, std::uint64_t before, double usualAfter,
                               std::uint64_t after, std::uint64_t lone) {
    // How far a run of `length` messages is from the usual, as a share of it.
    const auto unusual = [](double usual, std::uint64_t length) {
        return std::fabs(static_cast<double>(length) - usual) / usual;
    };
    return unusual(usualBefore, before + lone) + unusual(usualAfter, after) <
           unusual(usualBefore, before) + unusual(usualAfter, after + lone);
}

double FixDistance(double longitude0, double latitude0, double longitude1, double latitude1) {
    double x = 0.0;
    double y = 0.0;
    GpsCoord_FractDegree(latitude1, longitude1, latitude0, longitude0, x, y);
    return std::hypot(x, y);
}

std::vector<std::size_t> RisingEdges(std::span<const float> values,
                                     std::span<const Rejection> marks) {
    std::vector<std::size_t> edges;
    float last = 0.0F;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!marks.empty() && marks[i] != Rejection::None) continue;
        if (values[i] == 1.0F && last == 0.0F) edges.push_back(i);
        last = values[i];
    }
    return edges;
}

std::string RejectionReport(const StreamStats& stats) {
    std::string out;
    char line[160];
    for (const live::MessageTypeInfo& type : live::MessageTypes()) {
        const auto& counts = stats.rejected[static_cast<std::size_t>(type.code)];
        std::uint64_t total = 0;
        for (const std::uint64_t n : counts) total += n;
        if (total == 0) continue;
        std::snprintf(line, sizeof line, "%4d  %-20.*s %12llu rejected:", type.code,
                      static_cast<int>(type.name.size()), type.name.data(),
                      static_cast<unsigned long long>(total));
        out += line;
        const char* separator = " ";
        for (int why = 1; why < kRejectionKinds; ++why) {
            const std::uint64_t n = counts[static_cast<std::size_t>(why)];
            if (n == 0) continue;
            const std::string_view name = RejectionName(static_cast<Rejection>(why));
            std::snprintf(line, sizeof line, "%s%.*s %llu", separator,
                          static_cast<int>(name.size()), name.data(),
                          static_cast<unsigned long long>(n));
            out += line;
            separator = ", ";
        }
        out += '\n';
    }
    std::snprintf(line, sizeof line, "%llu samples rejected as implausible\n",
                  static_cast<unsigned long long>(stats.totalRejected));
    out += line;
    return out;
}

namespace detail {

bool Reachable(double seconds, double metres, double reportedSpeed) {
    if (!std::isfinite(metres)) return false;
    const double speed = std::isfinite(reportedSpeed) ? reportedSpeed : 0.0;
    const double limit = std::max(kFastestCar, 3.0 * speed + 30.0);
    // A few metres of wander are always reachable, even between fixes of one instant.
    return metres <= 5.0 + limit * std::max(seconds, 0.0);
}

}  // namespace detail

}  // namespace session
