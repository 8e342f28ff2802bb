// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/rejectioncount.h"

#include <algorithm>
#include <cmath>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace session {

namespace detail {

namespace {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_MAYMOVE)
constexpr bool kMapLarge = true;
#else
constexpr bool kMapLarge = false;
#endif
constexpr std::size_t kHugePage = std::size_t{2} << 20U;
// From here on mapped, in whole huge pages: a block that has grown this far is likely to grow on.
constexpr std::size_t kLargeBlock = kHugePage / 4;
}  // namespace

std::size_t BlockBytes(std::size_t bytes) {
    if (!kMapLarge || bytes < kLargeBlock) return bytes;
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void* GrowBlock(void* data, std::size_t bytes, std::size_t newBytes, bool& mapped) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_MAYMOVE)
    if (newBytes >= kLargeBlock) {
        void* grown = MAP_FAILED;
        if (mapped) {
            grown = ::mremap(data, bytes, newBytes, MREMAP_MAYMOVE);
        } else {
            grown = ::mmap(nullptr, newBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                           -1, 0);
        }
        if (grown == MAP_FAILED) throw std::bad_alloc();
        // Advice only: without huge pages the block works the same.
        (void)::madvise(grown, newBytes, MADV_HUGEPAGE);
        if (!mapped) {
            if (bytes > 0) std::memcpy(grown, data, bytes);
            std::free(data);
            mapped = true;
        }
        return grown;
    }
#endif
    (void)bytes;
    void* grown = std::realloc(data, newBytes);
    if (grown == nullptr) throw std::bad_alloc();
    return grown;
}

void FreeBlock(void* data, std::size_t bytes, bool mapped) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_MAYMOVE)
    if (mapped) {
        ::munmap(data, bytes);
        return;
    }
#endif
    (void)bytes;
    (void)mapped;
    std::free(data);
}

}  // namespace detail

namespace {

constexpr int kGps = live::code(live::MessageType::GpsPosition);
constexpr int kSpeed = live::code(live::MessageType::GpsSpeed);
constexpr int kBeacon = live::code(live::MessageType::LapBeacon);
constexpr int kPulse = live::code(live::MessageType::TimePulse);
constexpr int kAccelerations = live::code(live::MessageType::Accelerations);

// The first of `first` .. `last` where `pred` holds (it holds from some point on), last + 1 if
// none.
template <typename Pred>
std::uint64_t firstWhere(std::uint64_t first, std::uint64_t last, Pred pred) {
    std::uint64_t lo = first;
    std::uint64_t hi = last + 1;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (pred(static_cast<std::uint32_t>(mid))) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// The fields of `decoder` whose values lie in the limits, and how close two fields must be to
// have values within the step (see RejectionCounter::Field).
RejectionCounter::Field makeField(live::fast::Decoder decoder, const QuantityLimits& limits) {
    using live::fast::Decoder;
    const bool analogue = decoder == Decoder::Analogue;
    const std::uint64_t largest = analogue ? 0xFFFFU : 0xFFFFFFU;
    const auto value = [decoder](std::uint32_t field) {
        return static_cast<double>(RejectionCounter::FieldValue(decoder, field));
    };
    RejectionCounter::Field f;
    f.decoder = decoder;
    // Analogue values grow with the field from 0, frequencies fall from field 1 on.
    const std::uint64_t from = analogue ? 0 : 1;
    std::uint64_t first = 0;
    std::uint64_t end = 0;  // one past the last in range
    if (analogue) {
        first = firstWhere(from, largest, [&](std::uint32_t x) { return value(x) >= limits.min; });
        end = firstWhere(from, largest, [&](std::uint32_t x) { return value(x) > limits.max; });
    } else {
        first = firstWhere(from, largest, [&](std::uint32_t x) { return value(x) <= limits.max; });
        end = firstWhere(from, largest, [&](std::uint32_t x) { return value(x) < limits.min; });
    }
    if (first < end) {
        f.rangeFirst = static_cast<std::uint32_t>(first);
        f.rangeSpan = static_cast<std::uint32_t>(end - 1 - first);
    } else {
        f.rangeFirst = 0xFFFFFFFFU;  // no 16- or 24-bit field
        f.rangeSpan = 0;
    }
    const double zero = value(0);
    f.zeroInRange = zero >= limits.min && zero <= limits.max;
    const double top = std::max(std::fabs(limits.min), std::fabs(limits.max));
    if (analogue) {
        // Fields x and y give values |x - y| * unit apart, give or take two roundings to single
        // precision (at most top * 2^-24 each): near * unit + 4 * top * 2^-24 <= step.
        const double unit = value(0xFFFFU) / 65535.0;
        const double room = limits.step - 4.0 * top * std::ldexp(1.0, -24);
        if (unit > 0.0 && room / unit >= 2.0) {
            f.near = static_cast<std::uint32_t>(std::floor(room / unit)) - 1;
        }
    } else if (limits.relative > 0.0 && limits.min >= 0.0) {
        // |f(x) - f(v)| <= f(x) / 2^s (+ roundings), the tolerance >= relative / 2 * f(x).
        for (std::uint32_t shift = 1; shift <= 8; ++shift) {
            if (std::ldexp(1.0, -static_cast<int>(shift)) * 1.01 <= limits.relative / 2.0) {
                f.nearShift = shift;
                break;
            }
        }
    }
    return f;
}

// The limits of an acceleration in units of 1/256 g (see RejectionCounter::AccelerationUnits):
// false where the rule's tolerance is not a whole number of units or depends on the values.
bool inUnits(const QuantityLimits& limits, std::int32_t& lowest, std::int32_t& highest,
             std::int32_t& tolerance) {
    constexpr double kUnit = 256.0;
    constexpr double kLargest = 1 << 20;  // beyond any field's units, and its sums in int32
    const double step = limits.step * kUnit;
    if (limits.relative != 0.0 || !(step >= 0.0 && step <= kLargest) || step != std::floor(step)) {
        return false;
    }
    tolerance = static_cast<std::int32_t>(step);
    // units / 256 >= min and <= max, exactly (scaling by 256 is exact).
    lowest =
        static_cast<std::int32_t>(std::clamp(std::ceil(limits.min * kUnit), -kLargest, kLargest));
    highest =
        static_cast<std::int32_t>(std::clamp(std::floor(limits.max * kUnit), -kLargest, kLargest));
    return true;
}

}  // namespace

RejectionCounter::RejectionCounter() {
    for (int t = 0; t < kTypeCodes; ++t) {
        TypeState& type = m_types[static_cast<std::size_t>(t)];
        const Route& route = Routes()[static_cast<std::size_t>(t)];
        type.code = t;
        type.values = route.count;
        type.valueIndex = route.value;
        // The Session's order: the ranges of all values, then a pass for lone values per value.
        for (int k = 0; k < route.count; ++k) {
            const QuantityLimits& limits =
                LimitsOf(static_cast<live::Quantity>(route.quantity[static_cast<std::size_t>(k)]));
            if (!limits.checked) continue;
            type.ranged[static_cast<std::size_t>(k)] = &limits;
            LonePass& pass = type.passes[static_cast<std::size_t>(type.passCount++)];
            pass.limits = &limits;
            pass.value = k;
        }
        const live::fast::Decoder decoder = live::fast::DecoderOf(t);
        const bool byField = (decoder == live::fast::Decoder::Analogue ||
                              decoder == live::fast::Decoder::Frequency) &&
                             route.count == 1 && type.passCount == 1 && route.value[0] == 0 &&
                             live::MessageValueCount(t) == 1;
        if (route.count == 0) {
            type.kind = Kind::None;
        } else if (t == kBeacon || t == kPulse) {
            type.kind = Kind::Flag;
        } else if (byField) {
            type.kind = Kind::Field;
            FieldState& state = m_fields[static_cast<std::size_t>(t)];
            state.limits = type.passes[0].limits;
            state.field = makeField(decoder, *state.limits);
        } else {
            type.kind = Kind::Samples;
        }
        if (decoder == live::fast::Decoder::Accelerations && route.count == 2 &&
            type.passCount == 2 && route.value[0] == 0 && route.value[1] == 1) {
            m_pair.on = true;
            for (std::size_t k = 0; k < 2; ++k) {
                const QuantityLimits& limits = *type.passes[k].limits;
                LonePassOf<Pair>& pass = m_pair.passes[k];
                pass.limits = &limits;
                pass.value = type.passes[k].value;
                m_pair.on = m_pair.on &&
                            inUnits(limits, m_pair.lowest[k], m_pair.highest[k], pass.tolerance);
            }
        }
        for (int k = 0; k < route.count; ++k) {
            if (route.quantity[static_cast<std::size_t>(k)] ==
                static_cast<int>(live::Quantity::Speed)) {
                m_speedValue = k;
            }
        }
    }
}

void RejectionCounter::count(int typeCode, Rejection why, std::uint64_t n) {
    m_rejected[static_cast<std::size_t>(typeCode)][static_cast<std::size_t>(why)] += n;
    m_total += n;
}

void RejectionCounter::addValues(int typeCode, const std::array<double, live::kMaxValues>& values,
                                 std::uint64_t offset) {
    if (typeCode < 0 || typeCode >= kTypeCodes) return;
    TypeState& type = m_types[static_cast<std::size_t>(typeCode)];
    switch (type.kind) {
        case Kind::None:
            return;
        case Kind::Flag:
            addState(m_flagRuns[typeCode == kBeacon ? 0 : 1],
                     static_cast<float>(values[0]) == 1.0F ? 1 : 0, offset);
            return;
        case Kind::Field:  // judged on their fields by add()
        case Kind::Samples:
            break;
    }
    Sample sample;
    sample.offset = offset;
    for (int k = 0; k < type.values; ++k) {
        const auto v = static_cast<float>(
            values[static_cast<std::size_t>(type.valueIndex[static_cast<std::size_t>(k)])]);
        sample.values[static_cast<std::size_t>(k)] = v;
        const QuantityLimits* limits = type.ranged[static_cast<std::size_t>(k)];
        const double d = v;
        if (limits != nullptr && !(d >= limits->min && d <= limits->max)) {
            count(typeCode, Rejection::OutOfRange);
            return;
        }
    }
    if (typeCode == kGps) {
        sample.longitude = values[0];
        sample.latitude = values[1];
    }
    judge(type, 0, sample);
}

// The first three samples of a type judged on its field: the first two are decided when the third
// has come, each between the other two.
void RejectionCounter::addFieldStart(FieldState& state, int code, std::uint32_t field) {
    const std::uint32_t j = state.seen++;
    state.window[j] = field;
    if (j < 2) return;
    decideField(state, code, state.window[0], state.window[1], field);
    decideField(state, code, state.window[1], state.window[0], field);
}

template <bool Analogue>
void RejectionCounter::judgeBlock(FieldState& state, int code) {
    const std::uint32_t n = state.waiting;
    state.waiting = 0;
    const Field& f = state.field;
    std::uint32_t* const g = state.block.data();  // g[2 ..]: the fields
    // Fields are below 2^24: in signed 32 bits, which vector instructions compare directly.
    constexpr std::uint32_t kFields = 1U << 24U;
    if (n == kBlock && state.seen >= 3 && f.rangeFirst < kFields) [[likely]] {
        // All in range, and each sample near one of its neighbours: the first of the block
        // between the window's last two, the others within the block. One pass of fixed length
        // without branches, which the compiler turns into vector instructions; the same tests
        // as addField's.
        g[0] = state.window[1];
        g[1] = state.window[2];
        const auto lowest = static_cast<std::int32_t>(f.rangeFirst);
        const auto highest = static_cast<std::int32_t>(f.rangeFirst + f.rangeSpan);
        // A field out of the interval is out of range, but for a frequency's 0 where 0 Hz is in.
        const std::int32_t zeroOut = Analogue || !f.zeroInRange ? 1 : 0;
        const auto nearest = static_cast<std::int32_t>(f.near);
        const std::uint32_t shift = f.nearShift;
        std::int32_t far = 0;  // 1s where a field says so (an integer, which vectorises)
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            const auto before = static_cast<std::int32_t>(g[i]);
            const auto last = static_cast<std::int32_t>(g[i + 1]);
            const auto x = static_cast<std::int32_t>(g[i + 2]);
            far |= static_cast<std::int32_t>((x < lowest) | (x > highest)) &
                   (static_cast<std::int32_t>(x != 0) | zeroOut);
            const std::int32_t right = x - last;
            const std::int32_t left = before - last;
            std::int32_t nearRight = 0;
            std::int32_t nearLeft = 0;
            if constexpr (Analogue) {
                nearRight = static_cast<std::int32_t>((right <= nearest) & (-right <= nearest));
                nearLeft = static_cast<std::int32_t>((left <= nearest) & (-left <= nearest));
            } else {
                const std::int32_t room = shift < 32 ? last >> shift : 0;
                nearRight = static_cast<std::int32_t>((right <= room) & (-right <= room));
                nearLeft = static_cast<std::int32_t>((left <= room) & (-left <= room));
            }
            far |= (nearRight | nearLeft) ^ 1;
        }
        if (far == 0) [[likely]] {
            state.window = {g[kBlock - 1], g[kBlock], g[kBlock + 1]};
            return;
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) addField<Analogue>(state, code, g[i + 2]);
}

template void RejectionCounter::judgeBlock<true>(FieldState& state, int code);
template void RejectionCounter::judgeBlock<false>(FieldState& state, int code);

// A sample its field and its neighbours' could not decide: by the values.
void RejectionCounter::decideField(FieldState& state, int code, std::uint32_t value,
                                   std::uint32_t a, std::uint32_t b) {
    const live::fast::Decoder d = state.field.decoder;
    if (detail::Contradicts(*state.limits, FieldValue(d, value), FieldValue(d, a),
                            FieldValue(d, b))) {
        count(code, Rejection::Isolated);
    }
}

bool RejectionCounter::lone(const LonePassOf<Sample>& pass, const Sample& value, const Sample& a,
                            const Sample& b) {
    const auto k = static_cast<std::size_t>(pass.value);
    return ContradictsWithoutBranches(*pass.limits, value.values[k], a.values[k], b.values[k]);
}

bool RejectionCounter::lone(const LonePassOf<Pair>& pass, const Pair& value, const Pair& a,
                            const Pair& b) {
    const auto k = static_cast<std::size_t>(pass.value);
    return LoneInUnits(pass.tolerance, value[k], a[k], b[k]);
}

void RejectionCounter::addPair(int code, std::int32_t lateral, std::int32_t longitudinal) {
    const Pair pair = {lateral, longitudinal};
    for (std::size_t k = 0; k < pair.size(); ++k) {
        if (pair[k] < m_pair.lowest[k] || pair[k] > m_pair.highest[k]) {
            count(code, Rejection::OutOfRange);
            return;
        }
    }
    const auto none = [](const Pair&) {};
    // What judgeIn does, written out for the usual case: both passes past their first three.
    LonePassOf<Pair>& first = m_pair.passes[0];
    if (first.seen < 3) [[unlikely]] {
        judgeIn<Pair>(m_pair.passes, code, 0, pair, none);
        return;
    }
    const auto k0 = static_cast<std::size_t>(first.value);
    const Pair decided = first.window[2];
    const bool lone0 = LoneInUnits(first.tolerance, decided[k0], first.window[1][k0], pair[k0]);
    first.window = {first.window[1], decided, pair};
    if (lone0) {
        count(code, Rejection::Isolated);
        return;
    }
    LonePassOf<Pair>& second = m_pair.passes[1];
    if (second.seen < 3) [[unlikely]] {
        judgeIn<Pair>(m_pair.passes, code, 1, decided, none);
        return;
    }
    const auto k1 = static_cast<std::size_t>(second.value);
    const bool lone1 =
        LoneInUnits(second.tolerance, second.window[2][k1], second.window[1][k1], decided[k1]);
    second.window = {second.window[1], second.window[2], decided};
    if (lone1) count(code, Rejection::Isolated);
}

// The rule for lone values compares each sample with the samples before and after it that the
// passes before left (at the ends: the two on the one side), as MarkIsolated does: sample j is
// decided when j + 1 has come, the first two when the third has, the last at the end. A sample
// that a pass keeps goes on to the next pass, one that the last pass keeps is accepted.
template <typename S, typename Accept>
void RejectionCounter::judgeIn(std::span<LonePassOf<S>> passes, int code, int pass, S sample,
                               Accept& accept) {
    for (; pass < static_cast<int>(passes.size()); ++pass) {
        LonePassOf<S>& p = passes[static_cast<std::size_t>(pass)];
        if (p.seen < 3) {
            judgeStartIn<S>(passes, code, pass, sample, accept);
            return;
        }
        // The window holds j - 3, j - 2, j - 1; j - 1 is decided now, between j - 2 and j.
        const bool isLone = lone(p, p.window[2], p.window[1], sample);
        const S decided = p.window[2];
        p.window[0] = p.window[1];
        p.window[1] = decided;
        p.window[2] = sample;
        if (isLone) {
            count(code, Rejection::Isolated);
            return;
        }
        sample = decided;
    }
    accept(sample);
}

template <typename S, typename Accept>
void RejectionCounter::judgeStartIn(std::span<LonePassOf<S>> passes, int code, int pass,
                                    const S& sample, Accept& accept) {
    LonePassOf<S>& p = passes[static_cast<std::size_t>(pass)];
    const std::uint64_t j = p.seen++;
    p.window[static_cast<std::size_t>(j)] = sample;
    if (j < 2) return;
    const std::array<S, 3> w = p.window;
    for (const auto& [decided, other] : {std::pair{0, 1}, std::pair{1, 0}}) {
        const S& s = w[static_cast<std::size_t>(decided)];
        if (lone(p, s, w[static_cast<std::size_t>(other)], w[2])) {
            count(code, Rejection::Isolated);
        } else {
            judgeIn<S>(passes, code, pass + 1, s, accept);
        }
    }
}

template <typename S, typename Accept>
void RejectionCounter::flushIn(std::span<LonePassOf<S>> passes, int code, int pass,
                               Accept& accept) {
    LonePassOf<S>& p = passes[static_cast<std::size_t>(pass)];
    const std::uint64_t n = p.seen;
    p.seen = 0;
    const std::array<S, 3> w = p.window;
    if (n < 3) {
        for (std::uint64_t j = 0; j < n; ++j) judgeIn<S>(passes, code, pass + 1, w[j], accept);
        return;
    }
    if (lone(p, w[2], w[1], w[0])) {
        count(code, Rejection::Isolated);
    } else {
        judgeIn<S>(passes, code, pass + 1, w[2], accept);
    }
}

void RejectionCounter::judge(TypeState& type, int pass, const Sample& sample) {
    const auto accepted = [this, &type](const Sample& s) { accept(type, s); };
    judgeIn<Sample>(std::span(type.passes.data(), static_cast<std::size_t>(type.passCount)),
                    type.code, pass, sample, accepted);
}

void RejectionCounter::flush(TypeState& type, int pass) {
    const auto accepted = [this, &type](const Sample& s) { accept(type, s); };
    flushIn<Sample>(std::span(type.passes.data(), static_cast<std::size_t>(type.passCount)),
                    type.code, pass, accepted);
}

void RejectionCounter::accept(const TypeState& type, const Sample& sample) {
    if (type.code == kGps) {
        if (!(std::fabs(sample.longitude) <= 180.0 && std::fabs(sample.latitude) <= 90.0)) {
            count(kGps, Rejection::OutOfRange);
        } else if (sample.longitude != 0.0 || sample.latitude != 0.0) {
            m_fixOffsets.push_back(static_cast<double>(sample.offset));
            m_fixLongitude.push_back(sample.longitude);
            m_fixLatitude.push_back(sample.latitude);
        }
    } else if (type.code == kSpeed) {
        m_speedOffsets.push_back(static_cast<double>(sample.offset));
        m_speeds.push_back(sample.values[static_cast<std::size_t>(m_speedValue)]);
    }
}

void RejectionCounter::finish(const TimeBase& timeBase, std::uint64_t firstOffset) {
    for (TypeState& type : m_types) {
        if (type.kind == Kind::Field) {
            // The waiting fields, then the last sample against the two before it.
            FieldState& state = m_fields[static_cast<std::size_t>(type.code)];
            if (state.field.decoder == live::fast::Decoder::Analogue) {
                judgeBlock<true>(state, type.code);
            } else {
                judgeBlock<false>(state, type.code);
            }
            if (state.seen >= 3) {
                decideField(state, type.code, state.window[2], state.window[1], state.window[0]);
            }
            state.seen = 0;
            continue;
        }
        for (int pass = 0; pass < type.passCount; ++pass) flush(type, pass);
    }
    const auto none = [](const Pair&) {};
    for (int pass = 0; pass < 2; ++pass) {
        flushIn<Pair>(m_pair.passes, kAccelerations, pass, none);
    }
    for (std::size_t flag = 0; flag < m_flagRuns.size(); ++flag) {
        count(flag == 0 ? kBeacon : kPulse, Rejection::Isolated,
              FlagGlitchRuns(m_flagRuns[flag].span()).size());
        m_flagRuns[flag].clear();
    }
    if (m_fixOffsets.empty()) return;
    // Times as the Session converts them, so that the rule sees the same seconds.
    const double shift = timeBase.seconds(firstOffset);
    timeBase.convert(m_fixOffsets.span(), shift);
    timeBase.convert(m_speedOffsets.span(), shift);
    const std::span<const double> speedTimes = m_speedOffsets.span();
    // The speed at or before t: after = the first speed time beyond t (std::upper_bound). The
    // rule asks at the fixes' times, nearly in order: where the times are sorted (always, but
    // for a time base that rounds back across a pulse) `after` moves on from the last answer.
    const bool sorted = std::is_sorted(speedTimes.begin(), speedTimes.end());
    std::size_t after = 0;
    const auto speedAt = [&](double t) -> double {
        const auto begin = speedTimes.begin();
        constexpr std::size_t kSteps = 8;  // then a search
        if (!sorted || (after > 0 && speedTimes[after - 1] > t)) {
            after = static_cast<std::size_t>(
                std::upper_bound(
                    begin, sorted ? begin + static_cast<std::ptrdiff_t>(after) : speedTimes.end(),
                    t) -
                begin);
        } else {
            std::size_t steps = 0;
            while (after < speedTimes.size() && speedTimes[after] <= t && ++steps <= kSteps) {
                ++after;
            }
            if (steps > kSteps) {
                after = static_cast<std::size_t>(
                    std::upper_bound(begin + static_cast<std::ptrdiff_t>(after), speedTimes.end(),
                                     t) -
                    begin);
            }
        }
        if (after == 0) return m_speeds.empty() ? 0.0 : m_speeds.front();
        return m_speeds[after - 1];
    };
    std::vector<Rejection> marks(m_fixOffsets.size());
    MarkGpsJumps(m_fixOffsets.span(), m_fixLongitude.span(), m_fixLatitude.span(), speedAt, marks);
    count(kGps, Rejection::GpsJump,
          static_cast<std::uint64_t>(std::count(marks.begin(), marks.end(), Rejection::GpsJump)));
}

}  // namespace session
