// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The samples the plausibility rules (session/plausibility.h) reject, counted as a stream is
// read, without holding its series: the counts a Session of the same bytes has in its
// StreamStats. The range rule judges each message alone; the rule for lone values needs only
// the samples next to each one, so it runs over a window of three samples per quantity, one
// pass after the other as the Session runs them. What stays: the on/off states (a byte each,
// their rule needs the median run), and the accepted GPS fixes and speeds (the GPS rule needs
// the time base, which is known only at the end).

#include <array>
#include <cstdint>
#include <vector>

#include "live/protocol.h"
#include "session/plausibility.h"
#include "session/routes.h"
#include "session/timebase.h"

namespace session {

class RejectionCounter {
  public:
    RejectionCounter();

    // A message of `typeCode` at stream `offset`, its values as decoded.
    void add(int typeCode, const std::array<double, live::kMaxValues>& values,
             std::uint64_t offset);
    // End of the stream: the rules that need all of it. `timeBase` and `firstOffset` (the first
    // message's offset) as the Session of the stream has them.
    void finish(const TimeBase& timeBase, std::uint64_t firstOffset);

    // By type code and by Rejection (index 0 unused), after finish().
    [[nodiscard]] const std::array<std::array<std::uint64_t, kRejectionKinds>, kTypeCodes>&
    rejected() const {
        return m_rejected;
    }
    [[nodiscard]] std::uint64_t total() const { return m_total; }

  private:
    struct Sample {
        std::uint64_t offset = 0;
        std::array<float, live::kMaxValues> values{};  // as the session stores them
        double longitude = 0.0;                        // GPS position only
        double latitude = 0.0;
    };
    // One pass of the rule for lone values over one quantity: the last three samples it saw.
    struct LonePass {
        const QuantityLimits* limits = nullptr;
        int value = 0;  // index into Sample::values
        std::array<Sample, 3> window{};
        std::uint64_t seen = 0;
    };
    // A type with one judged value and nothing kept (analogue inputs, frequencies): its one
    // pass on the values alone, the last three it saw (oldest first).
    struct Single {
        std::array<float, 3> window{};
        std::uint64_t seen = 0;
    };
    enum class Kind : std::uint8_t { None, Single, Flag, Samples };
    struct TypeState {
        Kind kind = Kind::None;
        int code = 0;
        int values = 0;                                  // routed values
        std::array<int, live::kMaxValues> valueIndex{};  // of each in the message's values
        Single single;
        std::array<const QuantityLimits*, live::kMaxValues> ranged{};  // checked, else nullptr
        std::array<LonePass, live::kMaxValues> passes{};
        int passCount = 0;
    };

    void addSingle(TypeState& type, float value);
    void decideSingle(const TypeState& type, float value, float a, float b);
    void judge(TypeState& type, int pass, const Sample& sample);
    void decide(TypeState& type, int pass, const Sample& sample, const Sample& a, const Sample& b);
    void flush(TypeState& type, int pass);
    void accept(const TypeState& type, const Sample& sample);
    void count(int typeCode, Rejection why, std::uint64_t n = 1);

    std::array<TypeState, kTypeCodes> m_types{};
    std::array<std::vector<std::uint8_t>, 2> m_states;  // lap beacon, time pulse: 1 for on
    std::vector<double> m_fixOffsets;                   // accepted fixes other than 0, 0
    std::vector<double> m_fixLongitude;
    std::vector<double> m_fixLatitude;
    std::vector<double> m_speedOffsets;  // accepted speeds
    std::vector<double> m_speeds;
    int m_speedValue = 0;  // the speed's place among the GPS speed message's routed values
    std::array<std::array<std::uint64_t, kRejectionKinds>, kTypeCodes> m_rejected{};
    std::uint64_t m_total = 0;
};

}  // namespace session
