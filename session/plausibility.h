// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which decoded samples a session trusts. A noisy line damages bytes; the framing drops what no
// longer sums, but random bytes frame and pass the 8-bit checksum now and then (about one false
// message in 200 to 300 under noise). Such a message carries bytes that mean nothing: values
// spread over the whole range of the field, at a moment of no cadence. The rules below reject
// it by that: a value outside what the unit or a car can produce, a GPS fix no car could have
// reached, or a lone value that the samples of its type before and after contradict.
//
// The limits are a table keyed by the quantity table (live/messagetypes.h), one row per
// quantity, checked at compile time to follow it: a new quantity does not build without its row.

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "columns/timecolumn.h"
#include "live/messagetypes.h"

namespace session {

// Why a sample was rejected; None: accepted.
enum class Rejection : std::uint8_t {
    None,
    OutOfRange,  // beyond what the unit or a car can produce
    GpsJump,     // a fix no car could have reached from the fixes around it
    Isolated,    // a lone value its neighbours of the same type contradict
};
inline constexpr int kRejectionKinds = 4;

// "out of range", "GPS jump", "isolated"; "" for None.
[[nodiscard]] std::string_view RejectionName(Rejection why);

struct QuantityLimits {
    live::Quantity quantity = live::Quantity::LateralAcceleration;
    bool checked = false;  // false: derived or an on/off state (handled apart)
    double min = 0.0;
    double max = 0.0;
    // A lone sample that differs from both neighbours by more than step + relative * |the
    // neighbours' mean| (plus twice their own difference) while they agree with each other within
    // that is rejected.
    double step = 0.0;
    double relative = 0.0;
};

// One row per quantity, indexed by static_cast<int>(live::Quantity).
[[nodiscard]] std::span<const QuantityLimits> PlausibilityLimits();
[[nodiscard]] const QuantityLimits& LimitsOf(live::Quantity quantity);

// Faster than any car drives, m/s: the speed limit and the GPS rule's floor.
inline constexpr double kFastestCar = 150.0;

// Marks values outside [min, max] (or NaN) as OutOfRange where not yet marked.
void MarkOutOfRange(const QuantityLimits& limits, std::span<const float> values,
                    std::span<Rejection> marks);
// Marks lone values as Isolated, among the samples not yet marked: sample i is compared with the
// nearest unmarked samples before and after it (at the ends: the two nearest on the one side).
void MarkIsolated(const QuantityLimits& limits, std::span<const float> values,
                  std::span<Rejection> marks);
// On/off states (lap beacon, time pulse): a lone state between two of the other is a false
// message when the stream repeats that state between edges, i.e. when its runs of that state
// are usually (median) three messages or longer: the cadence confirms each real change. A
// stream that sends a state once per edge is left alone, since there a lone "on" is the pulse.
void MarkFlagGlitches(std::span<const float> values, std::span<Rejection> marks);

// The same rule on a stream of states held as runs, for a reader that keeps no message: a run
// is `length` messages in a row of one `state` (0 or 1; adjacent runs differ), `first` what the
// reader calls its first message (an index, a stream offset).
struct StateRun {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    int state = 0;
};
// Appends a message of `state` (0 or 1) that the reader calls `position`.
inline void AddState(std::vector<StateRun>& runs, int state, std::uint64_t position) {
    if (runs.empty() || runs.back().state != state) {
        runs.push_back({position, 1, state});
    } else {
        ++runs.back().length;
    }
}
// The runs (of one message each) whose message MarkFlagGlitches drops, ascending.
[[nodiscard]] std::vector<std::size_t> FlagGlitchRuns(std::span<const StateRun> runs);

// GPS fixes: a fix (not 0, 0: no fix) is rejected when reaching it from the last accepted fix
// needs a speed above both kFastestCar and 3 x the reported GPS speed (`speedAt(t)`, m/s, the
// accepted speed sample at or before t) + 30 m/s. The first fix is accepted only if the next
// one is reachable from it; three rejected fixes in a row reachable one from the other are
// taken as the track resuming (a jump of the receiver, or a false fix accepted before), and
// accepted from there on. Longitude and latitude in degrees, times in seconds.
template <typename SpeedAt>
void MarkGpsJumps(const columns::TimeColumn& times, std::span<const double> longitude,
                  std::span<const double> latitude, SpeedAt speedAt, std::span<Rejection> marks);

// Metres between two fixes (the session's projection, about the first of them).
[[nodiscard]] double FixDistance(double longitude0, double latitude0, double longitude1,
                                 double latitude1);

// The samples of a state (0/1 values) that rise: 0 -> 1, the state before the first sample
// counting as 0. Marked samples are skipped.
[[nodiscard]] std::vector<std::size_t> RisingEdges(std::span<const float> values,
                                                   std::span<const Rejection> marks);

// ---------------------------------------------------------------------------------------------

namespace detail {
[[nodiscard]] bool Reachable(double seconds, double metres, double reportedSpeed);
// Whether `value` is a lone one between neighbours `a` and `b` (see QuantityLimits::step): it
// differs from both by more than the tolerance plus twice the neighbours' own difference, so that
// the last sample of a ramp, judged by the two before it, passes where the ramp leads, even as
// the ramp steepens to twice its slope.
[[nodiscard]] inline bool Contradicts(const QuantityLimits& limits, double value, double a,
                                      double b) {
    const double tolerance = limits.step + limits.relative * std::fabs(0.5 * (a + b));
    const double apart = std::fabs(a - b);
    return apart <= tolerance && std::fabs(value - a) > tolerance + 2.0 * apart &&
           std::fabs(value - b) > tolerance + 2.0 * apart;
}
// At a tie of lone states beside an edge (see FlagGlitchRuns): whether dropping the lone
// messages of the after run's state, which lengthens the run before by `lone` messages, leaves
// both runs nearer their states' usual (median) lengths than dropping the others, which
// lengthens the run after.
[[nodiscard]] bool GrowsTheRunBefore(double usualBefore, std::uint64_t before, double usualAfter,
                                     std::uint64_t after, std::uint64_t lone);
}  // namespace detail

template <typename SpeedAt>
void MarkGpsJumps(const columns::TimeColumn& times, std::span<const double> longitude,
                  std::span<const double> latitude, SpeedAt speedAt, std::span<Rejection> marks) {
    const std::size_t n = times.size();
    const auto fix = [&](std::size_t i) {
        return marks[i] == Rejection::None && (longitude[i] != 0.0 || latitude[i] != 0.0);
    };
    const auto reach = [&](std::size_t from, std::size_t to) {
        const double metres =
            FixDistance(longitude[from], latitude[from], longitude[to], latitude[to]);
        return detail::Reachable(times[to] - times[from], metres, speedAt(times[to]));
    };
    const auto nextFix = [&](std::size_t after) {
        std::size_t j = after + 1;
        while (j < n && !fix(j)) ++j;
        return j;
    };
    std::size_t last = n;  // last accepted fix; n: none yet
    std::array<std::size_t, 3> run{};
    std::size_t runLength = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!fix(i)) continue;
        if (last == n) {
            const std::size_t next = nextFix(i);
            if (next == n || reach(i, next)) {
                last = i;
            } else {
                marks[i] = Rejection::GpsJump;
            }
            continue;
        }
        if (reach(last, i)) {
            last = i;
            runLength = 0;
            continue;
        }
        marks[i] = Rejection::GpsJump;
        if (runLength > 0 && !reach(run[runLength - 1], i)) runLength = 0;
        run[runLength++] = i;
        if (runLength == run.size()) {
            for (const std::size_t k : run) marks[k] = Rejection::None;
            last = i;
            runLength = 0;
        }
    }
}

}  // namespace session
