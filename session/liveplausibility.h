// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plausibility rules (session/plausibility.h) judging a live stream message by message, for
// the monitor's live plot and status line. A message is judged as soon as the rules allow: one
// out of range at once; the rule for lone values needs the next sample of the same type (one
// more per judged value of the type, as a session runs one pass per value); a GPS fix that no
// car could have reached waits for up to two more fixes (three such fixes reachable one from the
// other are the track resuming); an on/off state waits for the next one or two of its type.
//
// What differs from a session loaded from the same bytes, and only there:
// - nothing waits longer than kMaxHoldSeconds: a sample still waiting then is judged with the
//   samples before it only (as a session judges its last one), a waiting GPS fix is rejected
//   (or, the first fix, accepted), a waiting lone state is accepted;
// - the on/off rule knows only the runs of a state seen so far: until three runs of a state
//   have ended, its lone messages pass (a session knows the whole stream's runs);
// - the GPS rule reads the last speed accepted by then, which may be one or two speed messages
//   older than the session's;
// - times are the caller's (a session's are its time base's).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "live/protocol.h"
#include "session/plausibility.h"
#include "session/routes.h"

namespace session {

// A message as judged: its time, its values as decoded, why it was rejected (None: accepted).
struct JudgedSample {
    int typeCode = -1;
    double seconds = 0.0;
    std::array<double, live::kMaxValues> values{};
    int valueCount = 0;
    Rejection why = Rejection::None;
};

class LivePlausibility {
  public:
    // Longest a message waits for the samples that judge it.
    static constexpr double kMaxHoldSeconds = 0.5;
    // Longest stretch of lone on/off messages held before they are let pass.
    static constexpr std::size_t kMaxLoneStretch = 8;

    // Every message given to add() comes out through `sink` exactly once, judged; the messages
    // of one type in their order, accepted or not (a rejected one may come out before an
    // accepted one of another type that came earlier).
    using Sink = std::function<void(const JudgedSample&)>;
    explicit LivePlausibility(Sink sink);

    // A decoded message at `seconds` (never going back). Messages of no known type pass at once.
    void add(const live::LiveMessage& message, double seconds);
    // Judges what has waited longer than kMaxHoldSeconds at `seconds`.
    void expire(double seconds);
    // The end of the stream: everything still waiting is judged as a session judges the end of
    // its stream, and the next message starts a stream of its own.
    void finish();

    // Rejected so far, by type code and by Rejection (index 0 unused).
    [[nodiscard]] const std::array<std::array<std::uint64_t, kRejectionKinds>, kTypeCodes>&
    rejected() const {
        return m_rejected;
    }
    [[nodiscard]] std::uint64_t totalRejected() const { return m_total; }

  private:
    struct Held {
        JudgedSample sample;
        std::array<float, live::kMaxValues> routed{};  // routed values, as a session stores them
        bool decided = false;
    };
    // The rule for lone values over one routed value of a type: the last three samples it saw.
    struct Pass {
        const QuantityLimits* limits = nullptr;
        int value = 0;  // index into Held::routed
        std::array<Held, 3> window{};
        std::uint64_t seen = 0;
    };
    // The on/off rule of one state message.
    struct Flag {
        std::array<std::array<std::uint64_t, 3>, 2> runs{};  // ended runs by state: 1, 2, 3+ long
        std::optional<int> before;  // state of the last run that was not lone
        std::vector<Held> stretch;  // lone runs (one message each) awaiting a decision
        std::optional<Held> first;  // the current run's first message, while held
        int state = -1;             // of the current run; -1: none yet
        std::uint64_t length = 0;   // of the current run
        bool firstRun = true;       // the current run is the stream's first
        bool released = false;      // the current run's first message was let pass
    };
    struct Fix {
        double seconds = 0.0;
        double longitude = 0.0;
        double latitude = 0.0;
    };
    struct Gps {
        std::optional<Fix> last;    // last accepted fix
        std::optional<Held> first;  // a first fix, until the next one tells whether it is one
        std::vector<Held> run;      // rejected fixes reachable one from the other, up to three
        std::vector<bool> runReleased;
    };
    struct Type {
        int code = 0;
        int values = 0;  // routed
        std::array<const QuantityLimits*, live::kMaxValues> ranged{};
        std::array<Pass, live::kMaxValues> passes{};
        int passCount = 0;
    };

    void release(const Held& held, Rejection why);
    void push(Type& type, int pass, const Held& held);
    void decide(Type& type, int pass, Held& held, const Held& a, const Held& b);
    void forcePass(Type& type, int pass);
    void endPass(Type& type, int pass);
    void judged(Type& type, const Held& held);
    void gpsFix(const Held& held);
    [[nodiscard]] bool reach(const Fix& from, const Held& to) const;
    void releaseRun(bool asRejected);
    void flagMessage(Flag& flag, const Held& held);
    void endRun(Flag& flag);
    void resolveStretch(Flag& flag, std::optional<int> after, bool streamEnds);
    [[nodiscard]] bool repeated(const Flag& flag, int state) const;
    void forceFlag(Flag& flag);
    [[nodiscard]] Flag& flagOf(int typeCode);

    Sink m_sink;
    std::array<Type, kTypeCodes> m_types{};
    std::array<Flag, 2> m_flags{};  // lap beacon, time pulse
    Gps m_gps;
    std::vector<std::pair<double, double>> m_speeds;  // recent accepted speeds: seconds, m/s
    int m_speedValue = 0;  // the speed's place among the GPS speed message's routed values
    std::array<std::array<std::uint64_t, kRejectionKinds>, kTypeCodes> m_rejected{};
    std::uint64_t m_total = 0;
};

// The time of a message read between `previous` and `now` seconds (previous < 0: no read
// before), by the place of its `offset` in the read's bytes [first, end): the bytes of a read
// are spread over the time since the previous read, at most kSpreadSeconds (a line quiet for
// a while sends its next bytes at the end of the quiet).
inline constexpr double kSpreadSeconds = 0.25;
[[nodiscard]] double MessageTime(double previous, double now, std::uint64_t first,
                                 std::uint64_t end, std::uint64_t offset);

}  // namespace session
