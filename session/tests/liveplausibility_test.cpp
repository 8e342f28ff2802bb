// SPDX-License-Identifier: GPL-3.0-or-later
// The plausibility rules on a live stream: each rule judges as a session's marks do, as soon as
// the samples it needs have come, and a simulated noisy line is judged as the session loaded
// from the same bytes judges it.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "live/scanner.h"
#include "session/liveplausibility.h"
#include "session/session.h"
#include "sim/generator.h"
#include "sim/noiseinjector.h"

namespace {

using live::Quantity;
using session::JudgedSample;
using session::LivePlausibility;
using session::Rejection;

constexpr Rejection kOk = Rejection::None;
constexpr Rejection kRange = Rejection::OutOfRange;
constexpr Rejection kLone = Rejection::Isolated;
constexpr Rejection kJump = Rejection::GpsJump;

live::LiveMessage message(int typeCode, double v0, double v1 = 0.0, double v2 = 0.0) {
    live::LiveMessage m;
    m.TypeCode = typeCode;
    m.Values = {v0, v1, v2};
    m.ValueCount = live::MessageValueCount(typeCode);
    return m;
}

// Collects the judged samples in the order they come out.
struct Judge {
    std::vector<JudgedSample> out;
    LivePlausibility rules{[this](const JudgedSample& s) { out.push_back(s); }};

    // The verdicts by the order the samples went in (their times are 0, 1, 2, ... x step).
    [[nodiscard]] std::vector<Rejection> verdicts(std::size_t n, double step) const {
        std::vector<Rejection> v(n, kOk);
        for (const JudgedSample& s : out) {
            v[static_cast<std::size_t>(std::lround(s.seconds / step))] = s.why;
        }
        return v;
    }
};

constexpr int kChannel1 = live::AnalogueTypeCode(1);
static_assert(kChannel1 > 0);
constexpr int kBeacon = live::code(live::MessageType::LapBeacon);
constexpr int kGps = live::code(live::MessageType::GpsPosition);

// One value type (Channel 1, 20 ms apart): the live verdicts equal the batch rules' marks, and
// no sample waits longer than the one after it.
TEST(LivePlausibility, OneQuantityAsTheSessionMarksIt) {
    const struct {
        const char* name;
        std::vector<float> volts;
    } cases[] = {
        {"steady", {1.0F, 1.1F, 1.2F, 1.1F, 1.0F}},
        {"a spike", {1.0F, 1.0F, 9.0F, 1.0F, 1.0F}},
        {"a spike first", {9.0F, 1.0F, 1.0F, 1.0F}},
        {"a spike last", {1.0F, 1.0F, 1.0F, 9.0F}},
        {"out of range", {1.0F, 40.0F, 1.0F, -1.0F, 1.0F}},
        {"out of range beside a spike", {1.0F, 1.0F, 40.0F, 9.0F, 1.0F, 1.0F}},
        {"two in a row vouch for each other", {1.0F, 1.0F, 9.0F, 9.0F, 1.0F, 1.0F}},
        {"a step, not a spike", {1.0F, 1.0F, 4.0F, 4.0F, 4.0F}},
        {"too few to judge", {1.0F, 9.0F}},
    };
    const session::QuantityLimits& limits = session::LimitsOf(Quantity::Channel1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rejection> marks(c.volts.size());
        session::MarkOutOfRange(limits, c.volts, marks);
        session::MarkIsolated(limits, c.volts, marks);

        Judge judge;
        for (std::size_t i = 0; i < c.volts.size(); ++i) {
            judge.rules.add(message(kChannel1, c.volts[i]), 0.02 * static_cast<double>(i));
            // Every sample but the newest two is judged.
            EXPECT_GE(judge.out.size() + 2, i + 1);
        }
        judge.rules.finish();
        ASSERT_EQ(judge.out.size(), c.volts.size());
        EXPECT_EQ(judge.verdicts(c.volts.size(), 0.02), marks);
        EXPECT_EQ(judge.rules.totalRejected(),
                  static_cast<std::uint64_t>(std::count_if(marks.begin(), marks.end(),
                                                           [](Rejection r) { return r != kOk; })));
    }
}

// A sample whose neighbour does not come within kMaxHoldSeconds is judged by the two before it.
TEST(LivePlausibility, NothingWaitsLongerThanTheHold) {
    Judge judge;
    for (int i = 0; i < 3; ++i) judge.rules.add(message(kChannel1, 1.0), 0.1 * i);
    judge.rules.add(message(kChannel1, 9.0), 0.3);
    judge.rules.expire(0.3 + LivePlausibility::kMaxHoldSeconds / 2);
    EXPECT_EQ(judge.out.size(), 3u);  // the spike waits for its neighbour
    judge.rules.expire(0.31 + LivePlausibility::kMaxHoldSeconds);
    ASSERT_EQ(judge.out.size(), 4u);
    EXPECT_EQ(judge.out.back().why, kLone);
    // The next sample does not judge it again; it is judged itself by what follows.
    judge.rules.add(message(kChannel1, 1.0), 2.0);
    judge.rules.add(message(kChannel1, 1.0), 2.1);
    EXPECT_EQ(judge.out.size(), 5u);
    EXPECT_EQ(judge.out.back().why, kOk);

    // The same for a GPS fix no car reaches, and for a lone state.
    Judge gps;
    gps.rules.add(message(kGps, 13.0, 52.0, 0.5), 0.0);
    gps.rules.add(message(kGps, 13.00001, 52.0, 0.5), 0.05);
    gps.rules.add(message(kGps, 14.0, 52.0, 0.5), 0.10);  // 68 km away
    gps.rules.expire(0.11 + LivePlausibility::kMaxHoldSeconds);
    ASSERT_EQ(gps.out.size(), 3u);
    EXPECT_EQ(gps.out.back().why, kJump);
}

// The GPS rule: a fix out of reach waits for up to two more; three reachable one from the
// other are the track resuming.
TEST(LivePlausibility, GpsFixesAsTheSessionMarksThem) {
    const double far = 13.5;  // about 34 km east of 13.0 at 52 degrees north
    const struct {
        const char* name;
        std::vector<double> longitudes;  // 50 ms apart, at 52 degrees north
        std::vector<Rejection> expected;
    } cases[] = {
        {"a track", {13.0, 13.00001, 13.00002, 13.00003}, {kOk, kOk, kOk, kOk}},
        {"a false fix", {13.0, 13.00001, far, 13.00002}, {kOk, kOk, kJump, kOk}},
        {"a false first fix", {far, 13.0, 13.00001, 13.00002}, {kJump, kOk, kOk, kOk}},
        {"the track resumes", {13.0, 13.00001, far, far, far, far}, {kOk, kOk, kOk, kOk, kOk, kOk}},
        {"two false fixes", {13.0, 13.00001, far, far, 13.00002}, {kOk, kOk, kJump, kJump, kOk}},
        // A first fix is taken only when the next one is reachable from it.
        {"a first fix followed by a false one",
         {13.0, far, far, 13.00001},
         {kJump, kOk, kOk, kJump}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Judge judge;
        std::vector<double> times;
        std::vector<double> latitudes(c.longitudes.size(), 52.0);
        for (std::size_t i = 0; i < c.longitudes.size(); ++i) {
            times.push_back(0.05 * static_cast<double>(i));
            judge.rules.add(message(kGps, c.longitudes[i], 52.0, 0.5), times.back());
        }
        judge.rules.finish();
        EXPECT_EQ(judge.verdicts(c.longitudes.size(), 0.05), c.expected);
        std::vector<Rejection> marks(c.longitudes.size());
        session::MarkGpsJumps(
            times, c.longitudes, latitudes, [](double) { return 0.0; }, marks);
        EXPECT_EQ(marks, c.expected);
    }
}

// The on/off rule, once the runs of a state have shown its cadence (three runs of each).
TEST(LivePlausibility, LoneStatesAsTheSessionMarksThem) {
    const std::vector<float> cadence = {0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1,
                                        1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
    const struct {
        const char* name;
        std::vector<float> then;
    } cases[] = {
        {"a lone on", {0, 0, 1, 0, 0, 0}},
        {"a lone off", {1, 1, 1, 0, 1, 1, 1, 0, 0, 0}},
        {"two real lone offs, one false on", {1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0}},
        {"a short pulse is no lone one", {0, 0, 1, 1, 0, 0, 0}},
        // Pulses of three: the run before comes back to its usual length, so the 0 goes (the
        // pulse after keeps the run after from being the stream's last, which may be cut).
        {"a false off inside a pulse, beside its fall", {1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0}},
        {"a false on inside the gap, beside the rise", {0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> states = cadence;
        states.insert(states.end(), c.then.begin(), c.then.end());
        std::vector<Rejection> marks(states.size());
        session::MarkFlagGlitches(states, marks);
        Judge judge;
        for (std::size_t i = 0; i < states.size(); ++i) {
            judge.rules.add(message(kBeacon, states[i]), 0.05 * static_cast<double>(i));
        }
        // A lone state is judged once the run after it has two messages.
        judge.rules.expire(0.05 * static_cast<double>(states.size()));
        EXPECT_GE(judge.out.size(), states.size() - 2);
        judge.rules.finish();
        EXPECT_EQ(judge.verdicts(states.size(), 0.05), marks);
    }
}

// The messages of one read are spread over the time since the read before, by their last byte.
TEST(LivePlausibility, MessagesAreTimedByTheirPlaceInTheRead) {
    const struct {
        double previous, now;
        std::uint64_t first, end, offset;
        double expected;
    } cases[] = {
        {1.0, 1.1, 100, 200, 200, 1.1},     // the read's last byte: the read's time
        {1.0, 1.1, 100, 200, 150, 1.05},    // halfway
        {1.0, 1.1, 100, 200, 90, 1.0},      // begun in the read before
        {-1.0, 1.1, 0, 200, 100, 1.1},      // the first read: nothing to spread over
        {1.0, 11.0, 100, 200, 100, 10.75},  // after a quiet line: at most kSpreadSeconds
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(session::MessageTime(c.previous, c.now, c.first, c.end, c.offset),
                         c.expected)
            << c.offset;
    }
}

// ---- A simulated noisy line: the live verdicts against the session loaded from its bytes.

struct Verdict {
    int type = 0;
    std::size_t index = 0;  // among the messages of its type
    Rejection why = kOk;
    auto operator<=>(const Verdict&) const = default;
};

TEST(LivePlausibility, ANoisyLineIsJudgedAsItsSessionJudgesIt) {
    for (const auto& [seed, noise] :
         {std::pair{3, 0.001}, std::pair{5, 0.01}, std::pair{8, 0.02}}) {
        SCOPED_TRACE(seed);
        live::ByteVector bytes;
        sim::Generator generator(static_cast<std::uint64_t>(seed), 115200);
        while (static_cast<double>(generator.nextDue()) < 300e6) generator.next(bytes);
        sim::NoiseInjector(noise, static_cast<std::uint64_t>(seed)).damage(bytes);

        // Every message's time as the session has it (its samples all kept, the rejected ones
        // marked).
        session::SessionBuilder builder(bytes.size());
        builder.keepImplausible(true);
        builder.feed(bytes);
        const session::Session s = builder.finish(115200);
        std::map<int, std::vector<double>> times;  // by type code
        for (const live::QuantityInfo& info : live::Quantities()) {
            if (times.contains(info.typeCode) || info.valueIndex < 0) continue;
            const session::SeriesView series = s.series(info.quantity);
            times[info.typeCode].assign(series.time.begin(), series.time.end());
        }
        std::vector<Verdict> expected;
        for (const session::RejectedSample& r : s.rejected()) {
            const std::vector<double>& t = times[r.typeCode];
            const auto at = std::lower_bound(t.begin(), t.end(), r.time);
            expected.push_back({r.typeCode, static_cast<std::size_t>(at - t.begin()), r.why});
        }

        std::vector<Verdict> live;
        std::map<int, std::size_t> seen;
        std::map<std::pair<int, double>, std::size_t> indexOf;
        LivePlausibility rules([&](const JudgedSample& j) {
            if (j.why != kOk)
                live.push_back({j.typeCode, indexOf.at({j.typeCode, j.seconds}), j.why});
        });
        live::StreamScanner scanner;
        double now = 0.0;
        double expired = 0.0;
        const auto onMessage = [&](const live::LiveMessage& m, std::uint64_t) {
            const auto it = times.find(m.TypeCode);
            if (it == times.end()) return;
            const std::size_t i = seen[m.TypeCode]++;
            ASSERT_LT(i, it->second.size());
            now = std::max(now, it->second[i]);
            indexOf[{m.TypeCode, it->second[i]}] = i;
            rules.add(m, it->second[i]);
            if (now - expired >= 0.1) {  // as a monitor refreshes
                rules.expire(now);
                expired = now;
            }
        };
        scanner.feed(bytes, onMessage);
        scanner.finish(onMessage);
        rules.finish();

        std::sort(expected.begin(), expected.end());
        std::sort(live.begin(), live.end());
        std::vector<Verdict> missed;
        std::vector<Verdict> extra;
        std::set_difference(expected.begin(), expected.end(), live.begin(), live.end(),
                            std::back_inserter(missed));
        std::set_difference(live.begin(), live.end(), expected.begin(), expected.end(),
                            std::back_inserter(extra));
        EXPECT_GT(expected.size(), 5u);
        for (const Verdict& v : missed) {
            ADD_FAILURE() << "missed type " << v.type << " #" << v.index << " "
                          << session::RejectionName(v.why) << " at " << times[v.type][v.index];
        }
        for (const Verdict& v : extra) {
            ADD_FAILURE() << "extra type " << v.type << " #" << v.index << " "
                          << session::RejectionName(v.why) << " at " << times[v.type][v.index];
        }
        EXPECT_EQ(rules.totalRejected(), live.size());
    }
}

}  // namespace
