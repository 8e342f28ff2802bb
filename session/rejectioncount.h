// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The samples the plausibility rules (session/plausibility.h) reject, counted as a stream is
// read, without holding its series: the counts a Session of the same bytes has in its
// StreamStats. The range rule judges each message alone; the rule for lone values needs only
// the samples next to each one, so it runs over a window of three samples per quantity, one
// pass after the other as the Session runs them. What stays: the on/off states (as runs of one
// state: their rule needs the median run), and the accepted GPS fixes and speeds (the GPS rule
// needs the time base, which is known only at the end).
//
// Most messages are analogue inputs and frequencies, one judged value each: they are judged on
// their payload's integer field, as the scanner hands them over, and their values are computed
// only where the integers cannot decide (see Field below). The other types go through the
// values as decoded.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "live/fastdecode.h"
#include "live/protocol.h"
#include "session/plausibility.h"
#include "session/routes.h"
#include "session/timebase.h"

namespace session {

namespace detail {
// Storage for GrowingArray: a block of `bytes` grown to `newBytes` (more), its contents kept;
// `mapped` says how it was taken. Large blocks are mapped pages that ask for huge pages where
// the system gives them on request (Linux: transparent huge pages, "madvise" mode): a 24-hour
// stream's fixes and speeds are some 60 MB, which in small pages cost more page faults than the
// rest of the reading costs time. They grow by remapping (no copy); small blocks by realloc.
// Throws std::bad_alloc when no memory is left.
[[nodiscard]] void* GrowBlock(void* data, std::size_t bytes, std::size_t newBytes, bool& mapped);
void FreeBlock(void* data, std::size_t bytes, bool mapped);
// The bytes a block of at least `bytes` takes (a mapped one: whole huge pages).
[[nodiscard]] std::size_t BlockBytes(std::size_t bytes);
}  // namespace detail

// A growing array of plain values (the fixes, speeds and on/off runs a long stream
// accumulates), written to memory once (see detail::GrowBlock).
template <typename T>
class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    GrowingArray() = default;
    GrowingArray(const GrowingArray& other) { *this = other; }
    GrowingArray(GrowingArray&& other) noexcept { swap(other); }
    GrowingArray& operator=(const GrowingArray& other) {
        if (this != &other) {
            clear();
            reserve(other.m_size);
            if (other.m_size > 0) std::memcpy(m_data, other.m_data, other.m_size * sizeof(T));
            m_size = other.m_size;
        }
        return *this;
    }
    GrowingArray& operator=(GrowingArray&& other) noexcept {
        GrowingArray moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~GrowingArray() { detail::FreeBlock(m_data, m_bytes, m_mapped); }

    void push_back(T value) {
        if (m_size == m_capacity) reserve(m_capacity < 1024 ? 1024 : 2 * m_capacity);
        m_data[m_size++] = value;
    }
    [[nodiscard]] std::span<T> span() { return {m_data, m_size}; }
    [[nodiscard]] std::span<const T> span() const { return {m_data, m_size}; }
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] T front() const { return m_data[0]; }
    [[nodiscard]] T& back() { return m_data[m_size - 1]; }
    [[nodiscard]] T operator[](std::size_t i) const { return m_data[i]; }
    void clear() {
        detail::FreeBlock(m_data, m_bytes, m_mapped);
        m_data = nullptr;
        m_size = m_capacity = m_bytes = 0;
        m_mapped = false;
    }

  private:
    void reserve(std::size_t capacity) {
        if (capacity <= m_capacity) return;
        const std::size_t bytes = detail::BlockBytes(capacity * sizeof(T));
        m_data = static_cast<T*>(detail::GrowBlock(m_data, m_bytes, bytes, m_mapped));
        m_bytes = bytes;
        m_capacity = bytes / sizeof(T);
    }
    void swap(GrowingArray& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_bytes, other.m_bytes);
        std::swap(m_mapped, other.m_mapped);
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::size_t m_bytes = 0;  // of the block
    bool m_mapped = false;
};

class RejectionCounter {
  public:
    RejectionCounter();

    // A message found in the stream at `offset`.
    [[gnu::always_inline]] inline void add(const live::fast::MessageView& message,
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

    // A type judged on its payload's integer field (analogue inputs: millivolts; frequency
    // inputs: the period in counter ticks). Its value is a function of the field that never
    // decreases (analogue) or never increases (frequency, from 1 up; 0 gives 0 Hz) as the field
    // grows, so the fields in range are one interval (and, for a frequency, maybe 0). A sample
    // whose field is near a neighbour's (below) has its value within the rule's tolerance of
    // that neighbour's, so it is no lone one; only the others are judged by their values.
    struct Field {
        live::fast::Decoder decoder = live::fast::Decoder::None;
        std::uint32_t rangeFirst = 1;  // fields rangeFirst .. rangeFirst + rangeSpan are in range
        std::uint32_t rangeSpan = 0;
        bool zeroInRange = false;  // a frequency of 0 Hz (no pulses)
        // Analogue: fields at most `near` apart. A value is field x unit rounded to single
        // precision: near * unit plus two roundings stays within the step. 0: equal fields.
        std::uint32_t near = 0;
        // Frequency: |x - v| << nearShift <= v for the sample's field v and a neighbour's x. A
        // value is c / field, so the two differ by at most the neighbour's / 2^nearShift, within
        // the relative part of the tolerance (relative x the neighbours' mean, values >= 0).
        // 39: equal fields (a 24-bit difference shifted so exceeds any field).
        std::uint32_t nearShift = 39;
    };
    // The field of `typeCode` (decoder None for a type judged through its values).
    [[nodiscard]] const Field& field(int typeCode) const {
        return m_fields[static_cast<std::size_t>(typeCode)].field;
    }
    // The value of `field` for a message of `decoder`, as the Session stores it.
    [[nodiscard]] static float FieldValue(live::fast::Decoder decoder, std::uint32_t field);

    // The accelerations are judged in their payload's unit, 1/256 g: a value is units / 256
    // exactly (sign and magnitude of 15 bits), and so are the rule's sums and differences, so
    // with a tolerance of whole units and none relative to the values the rule's verdict in
    // units is its verdict in g. The units of the sign-magnitude field at p (2 bytes):
    [[nodiscard]] static std::int32_t AccelerationUnits(const std::uint8_t* p) {
        const auto magnitude = static_cast<std::int32_t>(((p[0] & 0x7FU) << 8U) | p[1]);
        return (p[0] & 0x80U) != 0 ? magnitude : -magnitude;
    }
    // detail::Contradicts with the same arithmetic, its tests joined without branches: whether
    // neighbours agree comes in no order a processor could predict (a GPS fix's longitude in
    // single precision often equals the one before, often not).
    [[nodiscard]] static bool ContradictsWithoutBranches(const QuantityLimits& limits, double value,
                                                         double a, double b) {
        const double tolerance = limits.step + limits.relative * std::fabs(0.5 * (a + b));
        const double apart = std::fabs(a - b);
        const double beyond = tolerance + 2.0 * apart;
        return (static_cast<int>(apart <= tolerance) &
                static_cast<int>(std::fabs(value - a) > beyond) &
                static_cast<int>(std::fabs(value - b) > beyond)) != 0;
    }
    // detail::Contradicts in units, for a tolerance of `tolerance` units.
    [[nodiscard]] static bool LoneInUnits(std::int32_t tolerance, std::int32_t value,
                                          std::int32_t a, std::int32_t b) {
        const std::int32_t apart = std::abs(a - b);
        const std::int32_t beyond = tolerance + 2 * apart;
        return apart <= tolerance && std::abs(value - a) > beyond && std::abs(value - b) > beyond;
    }

  private:
    struct Sample {
        std::uint64_t offset = 0;
        std::array<float, live::kMaxValues> values{};  // as the session stores them
        double longitude = 0.0;                        // GPS position only
        double latitude = 0.0;
    };
    // The accelerations' two values in units (see AccelerationUnits), for the passes over them.
    using Pair = std::array<std::int32_t, 2>;
    // One pass of the rule for lone values over one quantity: the last three samples it saw.
    template <typename S>
    struct LonePassOf {
        const QuantityLimits* limits = nullptr;
        int value = 0;  // index into the sample's values
        std::array<S, 3> window{};
        std::uint64_t seen = 0;
        std::int32_t tolerance = 0;  // in units, for a Pair
    };
    using LonePass = LonePassOf<Sample>;
    // The accelerations: both values checked, a pass over each, nothing kept; judged in units
    // where the limits allow (else as other types, through their values).
    struct PairState {
        bool on = false;
        std::array<std::int32_t, 2> lowest{};  // the units in range
        std::array<std::int32_t, 2> highest{};
        std::array<LonePassOf<Pair>, 2> passes{};
    };
    // A type judged on its field: the last three fields in range, oldest first, and the fields
    // that came since, judged a block at a time (see judgeBlock): they wait in block[2 ..], after
    // two places for the window's last two.
    static constexpr std::uint32_t kBlock = 64;
    struct FieldState {
        Field field;
        const QuantityLimits* limits = nullptr;
        std::uint32_t seen = 0;  // up to 3
        std::array<std::uint32_t, 3> window{};
        std::uint32_t waiting = 0;  // fields in `block`
        alignas(16) std::array<std::uint32_t, 2 + kBlock> block{};
    };
    enum class Kind : std::uint8_t { None, Field, Flag, Samples };
    struct TypeState {
        Kind kind = Kind::None;
        int code = 0;
        int values = 0;                                  // routed values
        std::array<int, live::kMaxValues> valueIndex{};  // of each in the message's values
        std::array<const QuantityLimits*, live::kMaxValues> ranged{};  // checked, else nullptr
        std::array<LonePass, live::kMaxValues> passes{};
        int passCount = 0;
    };

    // A message of a type judged through its values, as decoded.
    void addValues(int typeCode, const std::array<double, live::kMaxValues>& values,
                   std::uint64_t offset);
    // Judges a field in range (`Analogue`: of an analogue input, else of a frequency).
    template <bool Analogue>
    [[gnu::always_inline]] inline void addField(FieldState& state, int code, std::uint32_t field);
    // Whether field x is near `last`'s (see Field), so that the sample of `last` is no lone one.
    template <bool Analogue>
    [[nodiscard, gnu::always_inline]] static inline bool near(const Field& f, std::uint32_t last,
                                                              std::uint32_t x);
    // Judges the waiting fields: those of a block that is all in range and has no sample that
    // its fields cannot decide in one pass without branches, the others one by one (addField).
    template <bool Analogue>
    void judgeBlock(FieldState& state, int code);
    void addFieldStart(FieldState& state, int code, std::uint32_t field);
    void decideField(FieldState& state, int code, std::uint32_t value, std::uint32_t a,
                     std::uint32_t b);
    // Whether `value` is a lone one between `a` and `b` by the pass's quantity.
    [[nodiscard, gnu::always_inline]] static inline bool lone(const LonePassOf<Sample>& pass,
                                                              const Sample& value, const Sample& a,
                                                              const Sample& b);
    [[nodiscard]] static bool lone(const LonePassOf<Pair>& pass, const Pair& value, const Pair& a,
                                   const Pair& b);
    void addPair(int code, std::int32_t lateral, std::int32_t longitudinal);
    // The passes from `pass` on, for a type of `code`; `accept` takes what the last one keeps.
    template <typename S, typename Accept>
    void judgeIn(std::span<LonePassOf<S>> passes, int code, int pass, S sample, Accept& accept);
    template <typename S, typename Accept>
    void judgeStartIn(std::span<LonePassOf<S>> passes, int code, int pass, const S& sample,
                      Accept& accept);
    template <typename S, typename Accept>
    void flushIn(std::span<LonePassOf<S>> passes, int code, int pass, Accept& accept);
    void judge(TypeState& type, int pass, const Sample& sample);
    void flush(TypeState& type, int pass);
    void accept(const TypeState& type, const Sample& sample);
    void count(int typeCode, Rejection why, std::uint64_t n = 1);
    // AddState's on the growing array.
    static void addState(GrowingArray<StateRun>& runs, int state, std::uint64_t offset) {
        if (runs.empty() || runs.back().state != state) {
            runs.push_back({offset, 1, state});
        } else {
            ++runs.back().length;
        }
    }

    std::array<FieldState, kTypeCodes> m_fields{};
    PairState m_pair;
    std::array<TypeState, kTypeCodes> m_types{};
    std::array<GrowingArray<StateRun>, 2> m_flagRuns;  // lap beacon, time pulse
    GrowingArray<double> m_fixOffsets;                 // accepted fixes other than 0, 0
    GrowingArray<double> m_fixLongitude;
    GrowingArray<double> m_fixLatitude;
    GrowingArray<double> m_speedOffsets;  // accepted speeds
    GrowingArray<float> m_speeds;
    int m_speedValue = 0;  // the speed's place among the GPS speed message's routed values
    std::array<std::array<std::uint64_t, kRejectionKinds>, kTypeCodes> m_rejected{};
    std::uint64_t m_total = 0;
};

// ---------------------------------------------------------------------------------------------

inline void RejectionCounter::add(const live::fast::MessageView& message, std::uint64_t offset) {
    using live::fast::Decoder;
    // A decoder other than None comes only with a code of the table of types.
    const int code = message.typeCode();
    const std::uint8_t* payload = message.bytes() + 1;
    switch (message.decoder()) {
        case Decoder::Analogue: {
            FieldState& state = m_fields[static_cast<std::size_t>(code)];
            if (state.field.decoder == Decoder::Analogue) [[likely]] {
                const std::uint32_t waiting = state.waiting;  // once: the store may alias it
                state.block[2 + waiting] = live::fast::Read16(payload);
                state.waiting = waiting + 1;
                if (waiting + 1 == kBlock) [[unlikely]]
                    judgeBlock<true>(state, code);
                return;
            }
            break;
        }
        case Decoder::Frequency: {
            FieldState& state = m_fields[static_cast<std::size_t>(code)];
            if (state.field.decoder == Decoder::Frequency) [[likely]] {
                const std::uint32_t waiting = state.waiting;  // once: the store may alias it
                state.block[2 + waiting] = live::fast::Read24(payload);
                state.waiting = waiting + 1;
                if (waiting + 1 == kBlock) [[unlikely]]
                    judgeBlock<false>(state, code);
                return;
            }
            break;
        }
        case Decoder::Accelerations:
            if (m_pair.on) [[likely]] {
                addPair(code, AccelerationUnits(payload), AccelerationUnits(payload + 2));
                return;
            }
            break;
        case Decoder::Flag: {
            const TypeState& type = m_types[static_cast<std::size_t>(code)];
            if (type.kind == Kind::Flag) [[likely]] {
                addState(m_flagRuns[code == live::code(live::MessageType::LapBeacon) ? 0 : 1],
                         payload[0] == 1 ? 1 : 0, offset);
                return;
            }
            break;
        }
        default:
            break;
    }
    addValues(code, message.values(), offset);
}

// The rule for lone values compares each sample with the samples before and after it (at the
// ends: the two on the one side), as MarkIsolated does: sample j is decided when j + 1 has come,
// the first two when the third has, the last at the end.
template <bool Analogue>
inline void RejectionCounter::addField(FieldState& state, int code, std::uint32_t field) {
    const Field& f = state.field;
    if (field - f.rangeFirst > f.rangeSpan && (Analogue || field != 0 || !f.zeroInRange))
        [[unlikely]] {
        count(code, Rejection::OutOfRange);
        return;
    }
    if (state.seen < 3) [[unlikely]] {
        addFieldStart(state, code, field);
        return;
    }
    // The window holds j - 3, j - 2, j - 1; j - 1 is decided now, between j - 2 and j.
    const std::uint32_t last = state.window[2];
    const std::uint32_t before = state.window[1];
    if (!near<Analogue>(f, last, field) && !near<Analogue>(f, last, before)) [[unlikely]] {
        decideField(state, code, last, before, field);
    }
    state.window = {before, last, field};
}

template <bool Analogue>
inline bool RejectionCounter::near(const Field& f, std::uint32_t last, std::uint32_t x) {
    if constexpr (Analogue) {
        return x - last + f.near <= 2 * f.near;  // |x - last| <= near, fields < 2^16
    } else {
        // (apart << nearShift) <= last, for whole numbers the same as apart <= last >> nearShift
        // (and from 32 on, as apart << 39 for fields below 2^24, equal fields only).
        const std::uint32_t apart = x > last ? x - last : last - x;
        return apart <= (f.nearShift < 32 ? last >> f.nearShift : 0U);
    }
}

inline float RejectionCounter::FieldValue(live::fast::Decoder decoder, std::uint32_t field) {
    // The payload as the unit sends it (most significant byte first), through the decoder.
    std::array<std::uint8_t, live::fast::kReadWidth> bytes{};
    if (decoder == live::fast::Decoder::Analogue) {
        bytes[1] = static_cast<std::uint8_t>(field >> 8U);
        bytes[2] = static_cast<std::uint8_t>(field);
    } else {
        bytes[1] = static_cast<std::uint8_t>(field >> 16U);
        bytes[2] = static_cast<std::uint8_t>(field >> 8U);
        bytes[3] = static_cast<std::uint8_t>(field);
    }
    return static_cast<float>(live::fast::DecodeValues(bytes.data(), decoder)[0]);
}

}  // namespace session
