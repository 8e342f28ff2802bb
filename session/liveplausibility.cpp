// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/liveplausibility.h"

#include <algorithm>
#include <cmath>

namespace session {

namespace {

// Judges decoded messages one at a time, holding each until enough neighbours have come to accept
// or reject it. add() routes a message by type: beacon and pulse states go to the run logic in
// flagMessage, while other types with routed values are range-checked and then climb a chain of
// three-sample windows through push and decide. What survives the last window reaches judged(),
// where fixes go on to gpsFix and speeds are remembered for its distance test. Callers drive time:
// expire() forces out what has waited too long and finish() flushes the rest.
constexpr int kGps = live::code(live::MessageType::GpsPosition);
constexpr int kSpeed = live::code(live::MessageType::GpsSpeed);
constexpr int kBeacon = live::code(live::MessageType::LapBeacon);
constexpr int kPulse = live::code(live::MessageType::TimePulse);
// Accepted speeds kept for the GPS rule: far more than a fix waits for.
constexpr std::size_t kSpeedsKept = 64;

// Exactly 1 as a float is on; anything else, NaN included, is off, the same test MarkFlagGlitches
// makes. The result also indexes Flag::runs, so it has to stay 0 or 1.
[[nodiscard]] int StateOf(const JudgedSample& sample) {
    return static_cast<float>(sample.values[0]) == 1.0F ? 1 : 0;
}

// Reads the decoded double, not the routed float: near 180 degrees neighbouring floats lie about
// 0.000015 degrees apart, more than a metre on the ground at the equator.
[[nodiscard]] double Longitude(const JudgedSample& sample) {
    return sample
        .values[static_cast<std::size_t>(live::QuantityOf(live::Quantity::Longitude).valueIndex)];
}

[[nodiscard]] double Latitude(const JudgedSample& sample) {
    return sample
        .values[static_cast<std::size_t>(live::QuantityOf(live::Quantity::Latitude).valueIndex)];
}

}  // namespace

LivePlausibility::LivePlausibility(Sink sink) : m_sink(std::move(sink)) {
    for (int t = 0; t < kTypeCodes; ++t) {
        Type& type = m_types[static_cast<std::size_t>(t)];
        const Route& route = Routes()[static_cast<std::size_t>(t)];
        type.code = t;
        type.values = route.count;
        // A session's order: the ranges of all values, then a pass for lone values per value.
        for (int k = 0; k < route.count; ++k) {
            const auto q = route.quantity[static_cast<std::size_t>(k)];
            if (q == static_cast<int>(live::Quantity::Speed)) m_speedValue = k;
            const QuantityLimits& limits = LimitsOf(static_cast<live::Quantity>(q));
            if (!limits.checked) continue;
            // The pointer stays valid because LimitsOf returns a reference into a constant table.
            // Values without checked limits keep a null here and get no pass, so pass numbers and
            // value indexes can differ; Pass::value links them.
            type.ranged[static_cast<std::size_t>(k)] = &limits;
            Pass& pass = type.passes[static_cast<std::size_t>(type.passCount++)];
            pass.limits = &limits;
            pass.value = k;
        }
    }
    for (Flag& flag : m_flags) flag.stretch.reserve(kMaxLoneStretch + 1);
    m_gps.run.reserve(3);
    // judged() trims the list when it reaches this size, so it never has to reallocate.
    m_speeds.reserve(2 * kSpeedsKept);
}

LivePlausibility::Flag& LivePlausibility::flagOf(int typeCode) {
    return m_flags[typeCode == kBeacon ? 0 : 1];
}

// Counts a rejection and hands a copy of the sample to the sink. The type code indexes m_rejected,
// so only messages whose code add() has checked may come here; unknown codes go straight to the
// sink.
void LivePlausibility::release(const Held& held, Rejection why) {
    JudgedSample sample = held.sample;
    sample.why = why;
    if (why != Rejection::None) {
        ++m_rejected[static_cast<std::size_t>(sample.typeCode)][static_cast<std::size_t>(why)];
        ++m_total;
    }
    m_sink(sample);
}

void LivePlausibility::add(const live::LiveMessage& message, double seconds) {
    Held held;
    held.sample.typeCode = message.TypeCode;
    held.sample.seconds = seconds;
    held.sample.values = message.Values;
    held.sample.valueCount = message.ValueCount;
    if (message.TypeCode < 0 || message.TypeCode >= kTypeCodes) {
        m_sink(held.sample);
        return;
    }
    if (message.TypeCode == kBeacon || message.TypeCode == kPulse) {
        flagMessage(flagOf(message.TypeCode), held);
        return;
    }
    Type& type = m_types[static_cast<std::size_t>(message.TypeCode)];
    // A GPS message goes on even with no routed values, since its own rule reads the decoded
    // coordinates; with no passes, push() hands it to judged() at once.
    if (type.values == 0 && message.TypeCode != kGps) {
        m_sink(held.sample);
        return;
    }
    const Route& route = Routes()[static_cast<std::size_t>(message.TypeCode)];
    for (int k = 0; k < type.values; ++k) {
        // Narrowed to float before the comparison, so that range and step rules see the value as a
        // session stores it.
        const auto v = static_cast<float>(
            message.Values[static_cast<std::size_t>(route.value[static_cast<std::size_t>(k)])]);
        held.routed[static_cast<std::size_t>(k)] = v;
        const QuantityLimits* limits = type.ranged[static_cast<std::size_t>(k)];
        const double d = v;
        // Written as a negated "inside" test so that NaN, which fails both comparisons, is
        // rejected. One bad value rejects the whole message before it enters a pass, so it never
        // serves as a neighbour for judging others.
        if (limits != nullptr && !(d >= limits->min && d <= limits->max)) {
            release(held, Rejection::OutOfRange);
            return;
        }
    }
    push(type, 0, held);
}

// ---- Lone values: sample j of a pass is decided when j + 1 has come, the first two when the
// third has (against the two others), as MarkIsolated decides them.

void LivePlausibility::push(Type& type, int pass, const Held& held) {
    // Past the last pass, the sample has survived every lone-value check. Each pass feeds the
    // next, so a sample isolated in one value is never seen by the passes after it.
    if (pass == type.passCount) {
        judged(type, held);
        return;
    }
    Pass& p = type.passes[static_cast<std::size_t>(pass)];
    const std::uint64_t j = p.seen++;
    // The window is a ring: sample j overwrites sample j - 3, which was decided at the latest when
    // the third sample or its own successor came.
    Held& current = p.window[static_cast<std::size_t>(j % 3)];
    current = held;
    current.decided = false;
    if (j < 2) return;
    if (j == 2) {
        // Either may already be decided if forcePass ran while fewer than three samples were
        // there; deciding it again would send it out twice. The older goes first so that the next
        // pass receives them in order.
        if (!p.window[0].decided) decide(type, pass, p.window[0], p.window[1], p.window[2]);
        if (!p.window[1].decided) decide(type, pass, p.window[1], p.window[0], p.window[2]);
        return;
    }
    // With j = 4 the new sample sits in slot 1, the one to decide (sample 3) in slot 0 and the one
    // before that (sample 2) in slot 2.
    Held& before = p.window[static_cast<std::size_t>((j + 2) % 3)];
    if (!before.decided) {
        decide(type, pass, before, p.window[static_cast<std::size_t>((j + 1) % 3)], current);
    }
}

void LivePlausibility::decide(Type& type, int pass, Held& held, const Held& a, const Held& b) {
    const Pass& p = type.passes[static_cast<std::size_t>(pass)];
    const auto k = static_cast<std::size_t>(p.value);
    // Set before the sample moves on, and kept in the window either way: even a rejected sample
    // still serves as a neighbour in this pass, as in MarkIsolated.
    held.decided = true;
    if (detail::Contradicts(*p.limits, held.routed[k], a.routed[k], b.routed[k])) {
        release(held, Rejection::Isolated);
    } else {
        push(type, pass + 1, held);
    }
}

// What waits in a pass is judged by the samples before it: the newest against the two before
// it, or, with fewer than three, let pass.
void LivePlausibility::forcePass(Type& type, int pass) {
    Pass& p = type.passes[static_cast<std::size_t>(pass)];
    const std::uint64_t n = p.seen;
    if (n < 3) {
        for (std::uint64_t j = 0; j < n; ++j) {
            Held& held = p.window[static_cast<std::size_t>(j)];
            if (held.decided) continue;
            held.decided = true;
            push(type, pass + 1, held);
        }
        return;
    }
    // From three samples on, only the newest can still be waiting, because each arrival decides
    // the one before it.
    Held& newest = p.window[static_cast<std::size_t>((n - 1) % 3)];
    if (!newest.decided) {
        decide(type, pass, newest, p.window[static_cast<std::size_t>((n - 2) % 3)],
               p.window[static_cast<std::size_t>((n - 3) % 3)]);
    }
}

void LivePlausibility::endPass(Type& type, int pass) {
    forcePass(type, pass);
    // Restarting the count empties the window in effect: slots are read only up to `seen`, so old
    // samples cannot become neighbours in the next stream.
    type.passes[static_cast<std::size_t>(pass)].seen = 0;
}

void LivePlausibility::judged(Type& type, const Held& held) {
    if (type.code == kGps) {
        const double longitude = Longitude(held.sample);
        const double latitude = Latitude(held.sample);
        // Checked again on the decoded doubles: 180.000001 rounds to 180.0 as a float and would
        // pass a float comparison. NaN fails here too.
        if (!(std::fabs(longitude) <= 180.0 && std::fabs(latitude) <= 90.0)) {
            release(held, Rejection::OutOfRange);
        } else {
            gpsFix(held);
        }
        return;
    }
    if (type.code == kSpeed) {
        // At 128 entries the oldest 64 go in one move, instead of shifting the list on every
        // message.
        if (m_speeds.size() >= 2 * kSpeedsKept) {
            m_speeds.erase(m_speeds.begin(), m_speeds.end() - kSpeedsKept);
        }
        m_speeds.emplace_back(held.sample.seconds,
                              held.routed[static_cast<std::size_t>(m_speedValue)]);
    }
    release(held, Rejection::None);
}

// ---- GPS fixes, as MarkGpsJumps judges them in order.

bool LivePlausibility::reach(const Fix& from, const Held& to) const {
    const double t = to.sample.seconds;
    double speed = 0.0;
    if (!m_speeds.empty()) {
        // Finds the last speed at or before the fix, or the earliest one kept if all are later.
        // With speeds at 1.0 and 2.0 s, a fix at 1.5 s uses the first. The search needs ascending
        // times, hence the rule that add() never goes back in time.
        const auto after =
            std::upper_bound(m_speeds.begin(), m_speeds.end(), t,
                             [](double value, const auto& s) { return value < s.first; });
        speed = after == m_speeds.begin() ? m_speeds.front().second : (after - 1)->second;
    }
    const double metres =
        FixDistance(from.longitude, from.latitude, Longitude(to.sample), Latitude(to.sample));
    return detail::Reachable(t - from.seconds, metres, speed);
}

// Empties the run with one verdict for all its fixes. Those that expire() already sent out are
// skipped, so a run accepted later does not emit them again.
void LivePlausibility::releaseRun(bool asRejected) {
    for (std::size_t i = 0; i < m_gps.run.size(); ++i) {
        if (m_gps.runReleased[i]) continue;
        release(m_gps.run[i], asRejected ? Rejection::GpsJump : Rejection::None);
    }
    m_gps.run.clear();
    m_gps.runReleased.clear();
}

void LivePlausibility::gpsFix(const Held& held) {
    const JudgedSample& s = held.sample;
    const Fix fix{s.seconds, Longitude(s), Latitude(s)};
    // Passes through without touching the track, so it neither becomes the point later fixes are
    // measured from nor breaks a run.
    if (fix.longitude == 0.0 && fix.latitude == 0.0) {  // no fix
        release(held, Rejection::None);
        return;
    }
    Gps& g = m_gps;
    if (!g.last) {
        // The first fix is one when this next one is reachable from it.
        if (g.first) {
            // Copied because the reset destroys the stored fix, which is still needed for the
            // distance and the release.
            const Held first = *g.first;
            g.first.reset();
            if (reach({first.sample.seconds, Longitude(first.sample), Latitude(first.sample)},
                      held)) {
                g.last = Fix{first.sample.seconds, Longitude(first.sample), Latitude(first.sample)};
                release(first, Rejection::None);
            } else {
                release(first, Rejection::GpsJump);
            }
        }
        // The earlier candidate was rejected, or there was none: this fix becomes the candidate
        // and waits for its own successor.
        if (!g.last) {
            g.first = held;
            return;
        }
    }
    // Back within reach of the accepted track, so the fixes waiting in the run were the jumps. For
    // a track at A followed by B and then a fix near A, B is rejected and the new fix accepted.
    if (reach(*g.last, held)) {
        releaseRun(true);
        g.last = fix;
        release(held, Rejection::None);
        return;
    }
    if (!g.run.empty()) {
        const Held& back = g.run.back();
        // Each fix in the run must be reachable from the one before it; a break rejects the run,
        // and this fix starts another.
        if (!reach({back.sample.seconds, Longitude(back.sample), Latitude(back.sample)}, held)) {
            releaseRun(true);
        }
    }
    g.run.push_back(held);
    g.runReleased.push_back(false);
    if (g.run.size() == 3) {  // the track resumes here
        releaseRun(false);
        g.last = fix;
    }
}

// ---- On/off states, as MarkFlagGlitches judges them, with the runs seen so far.

bool LivePlausibility::repeated(const Flag& flag, int state) const {
    const auto& runs = flag.runs[static_cast<std::size_t>(state)];
    // Example: with ended runs of 1, 3, 5 and 9 messages, total is 4 and one run is shorter than
    // three; 1 <= 2, so the state repeats. With lengths 1, 2, 2 and 9 it is 3 <= 2, and it does
    // not.
    const std::uint64_t total = runs[0] + runs[1] + runs[2];
    // The median run (the middle one of them sorted) is three messages or longer.
    return total >= 3 && runs[0] + runs[1] <= total / 2;
}

void LivePlausibility::flagMessage(Flag& flag, const Held& held) {
    const int state = StateOf(held.sample);
    if (state == flag.state) {
        // The second message proves the run is not lone. The stretch, the held first message and
        // this one leave in that order, which is their order of arrival; later messages of the run
        // pass directly.
        if (++flag.length == 2) {
            // Not a lone run: the stretch of lone ones before it ends.
            if (!flag.stretch.empty()) resolveStretch(flag, state, false);
            flag.before = state;
            if (flag.first) release(*flag.first, Rejection::None);
            flag.first.reset();
        }
        release(held, Rejection::None);
        return;
    }
    if (flag.state >= 0) endRun(flag);
    flag.state = state;
    flag.length = 1;
    flag.first = held;
    flag.released = false;
}

void LivePlausibility::endRun(Flag& flag) {
    // Counted before repeated() is asked, so the run being judged is part of its own median: two
    // long runs and this lone one already make the three needed.
    ++flag.runs[static_cast<std::size_t>(flag.state)][std::min<std::uint64_t>(flag.length, 3) - 1];
    const bool firstRun = flag.firstRun;
    flag.firstRun = false;
    if (flag.length != 1) return;  // let pass when it reached two
    // forceFlag already sent this run's only message out, so it can no longer join a stretch.
    if (flag.released) {
        if (!flag.stretch.empty()) resolveStretch(flag, flag.state, false);
        flag.before = flag.state;
        return;
    }
    // The stream's first run may have been cut by the start, so its length proves nothing and it
    // is let pass.
    if (!firstRun && repeated(flag, flag.state)) {
        flag.stretch.push_back(*flag.first);
        flag.first.reset();
        if (flag.stretch.size() >= kMaxLoneStretch) forceFlag(flag);
        return;
    }
    if (!flag.stretch.empty()) resolveStretch(flag, flag.state, false);
    flag.before = flag.state;
    release(*flag.first, Rejection::None);
    flag.first.reset();
}

// Settles a stretch whose end is known. It must not be empty, since its last message is read
// below. Its runs alternate in state, so the counts differ by one at most: 0 1 0 drops the 1,
// while 1 0 after a run of 0 is a tie and drops the 0.
void LivePlausibility::resolveStretch(Flag& flag, std::optional<int> after, bool streamEnds) {
    std::array<std::size_t, 2> count{};
    for (const Held& held : flag.stretch) ++count[static_cast<std::size_t>(StateOf(held.sample))];
    // A lone state alone goes; among several, the fewer; on a tie, the state of the run before.
    int drop = count[1] < count[0] ? 1 : 0;
    if (count[0] == 0 || count[1] == 0) {
        drop = count[1] > 0 ? 1 : 0;
    } else if (count[0] == count[1]) {
        drop = flag.before ? *flag.before : after ? *after : -1;
    }
    for (std::size_t i = 0; i < flag.stretch.size(); ++i) {
        const Held& held = flag.stretch[i];
        // The final message of a stream may belong to a run cut short by the end, so it is kept
        // whatever its state.
        const bool lastOfStream = streamEnds && i + 1 == flag.stretch.size();
        release(held, StateOf(held.sample) == drop && !lastOfStream ? Rejection::Isolated
                                                                    : Rejection::None);
    }
    flag.before = StateOf(flag.stretch.back().sample);
    flag.stretch.clear();
}

void LivePlausibility::forceFlag(Flag& flag) {
    for (const Held& held : flag.stretch) release(held, Rejection::None);
    if (!flag.stretch.empty()) flag.before = StateOf(flag.stretch.back().sample);
    flag.stretch.clear();
    if (flag.first) {
        release(*flag.first, Rejection::None);
        flag.first.reset();
        // Tells endRun and finish that the run's first message is already out; without it they
        // would read the now empty `first`.
        flag.released = true;
    }
}

// ----

void LivePlausibility::expire(double seconds) {
    const double limit = seconds - kMaxHoldSeconds;
    // At 10.0 s, whatever came at 9.5 s or earlier is due.
    const auto old = [limit](const Held& held) { return held.sample.seconds <= limit; };
    for (Type& type : m_types) {
        // Ascending order matters: a sample forced out of one pass may start waiting in the next,
        // which this loop then checks in the same call.
        for (int pass = 0; pass < type.passCount; ++pass) {
            const Pass& p = type.passes[static_cast<std::size_t>(pass)];
            const std::uint64_t n = std::min<std::uint64_t>(p.seen, 3);
            bool waiting = false;
            for (std::uint64_t j = 0; j < n; ++j) {
                const Held& held = p.window[static_cast<std::size_t>(j)];
                waiting = waiting || (!held.decided && old(held));
            }
            if (waiting) forcePass(type, pass);
        }
    }
    Gps& g = m_gps;
    if (g.first && old(*g.first)) {
        const Held first = *g.first;
        g.first.reset();
        // Taken as the start of the track although nothing confirmed it; later fixes are measured
        // from it.
        g.last = Fix{first.sample.seconds, Longitude(first.sample), Latitude(first.sample)};
        release(first, Rejection::None);
    }
    for (std::size_t i = 0; i < g.run.size(); ++i) {
        if (g.runReleased[i] || !old(g.run[i])) continue;
        release(g.run[i], Rejection::GpsJump);
        // The fix stays in the run, so it still counts towards the three that resume the track,
        // but its rejection stands.
        g.runReleased[i] = true;
    }
    for (Flag& flag : m_flags) {
        if ((!flag.stretch.empty() && old(flag.stretch.front())) ||
            (flag.first && old(*flag.first))) {
            forceFlag(flag);
        }
    }
}

void LivePlausibility::finish() {
    for (Type& type : m_types) {
        // Passes end in order because each may push its last samples into the next. All must be
        // done before the GPS part below, since they can still deliver fixes to it.
        for (int pass = 0; pass < type.passCount; ++pass) endPass(type, pass);
    }
    Gps& g = m_gps;
    if (g.first) {  // no fix after it to say otherwise
        release(*g.first, Rejection::None);
        g.first.reset();
    }
    releaseRun(true);
    g.last.reset();
    for (Flag& flag : m_flags) {
        if (flag.state >= 0) {
            ++flag.runs[static_cast<std::size_t>(flag.state)]
                       [std::min<std::uint64_t>(flag.length, 3) - 1];
        }
        if (flag.state >= 0 && flag.length == 1 && !flag.released) {
            // The stream's last run: kept, but it closes the stretch before it.
            if (!flag.firstRun && repeated(flag, flag.state)) {
                flag.stretch.push_back(*flag.first);
                resolveStretch(flag, std::nullopt, true);
            } else {
                if (!flag.stretch.empty()) resolveStretch(flag, flag.state, false);
                release(*flag.first, Rejection::None);
            }
        } else if (!flag.stretch.empty()) {
            resolveStretch(flag, std::nullopt, true);
        }
        // The cadence of the unit's states stays; the stream starts again.
        const auto runs = flag.runs;
        // Assigning a fresh Flag also drops the stretch's reserved memory, so it is reserved again
        // below.
        flag = Flag{};
        flag.runs = runs;
        flag.stretch.reserve(kMaxLoneStretch + 1);
    }
}

double MessageTime(double previous, double now, std::uint64_t first, std::uint64_t end,
                   std::uint64_t offset) {
    // Returning here also keeps the division below from a zero length and gives std::clamp ordered
    // bounds.
    if (previous < 0.0 || end <= first) return now;
    const double span = std::min(now - previous, kSpreadSeconds);
    // Clamping keeps end - at from wrapping below zero. For a read from 10.0 to 10.2 s holding
    // bytes 100 to 200, offset 150 gives 10.2 - 0.2 * 50 / 100 = 10.1 s.
    const std::uint64_t at = std::clamp(offset, first, end);
    return now - span * static_cast<double>(end - at) / static_cast<double>(end - first);
}

}  // namespace session
