// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/rejectioncount.h"

#include <algorithm>
#include <cmath>

namespace session {

namespace {

constexpr int kGps = live::code(live::MessageType::GpsPosition);
constexpr int kSpeed = live::code(live::MessageType::GpsSpeed);
constexpr int kBeacon = live::code(live::MessageType::LapBeacon);
constexpr int kPulse = live::code(live::MessageType::TimePulse);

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
        if (route.count == 0) {
            type.kind = Kind::None;
        } else if (t == kBeacon || t == kPulse) {
            type.kind = Kind::Flag;
        } else if (route.count == 1 && type.passCount == 1 && t != kGps && t != kSpeed) {
            type.kind = Kind::Single;
        } else {
            type.kind = Kind::Samples;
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

void RejectionCounter::add(int typeCode, const std::array<double, live::kMaxValues>& values,
                           std::uint64_t offset) {
    if (typeCode < 0 || typeCode >= kTypeCodes) return;
    TypeState& type = m_types[static_cast<std::size_t>(typeCode)];
    switch (type.kind) {
        case Kind::None:
            return;
        case Kind::Single:
            addSingle(type,
                      static_cast<float>(values[static_cast<std::size_t>(type.valueIndex[0])]));
            return;
        case Kind::Flag:
            m_states[typeCode == kBeacon ? 0 : 1].push_back(
                static_cast<float>(values[0]) == 1.0F ? 1 : 0);
            return;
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

// The same rules as judge() below, on the values alone.
void RejectionCounter::addSingle(TypeState& type, float value) {
    const QuantityLimits& limits = *type.passes[0].limits;
    const double d = value;
    if (!(d >= limits.min && d <= limits.max)) {
        count(type.code, Rejection::OutOfRange);
        return;
    }
    Single& s = type.single;
    const std::uint64_t j = s.seen++;
    if (j < 3) {
        s.window[static_cast<std::size_t>(j)] = value;
        if (j == 2) {
            decideSingle(type, s.window[0], s.window[1], value);
            decideSingle(type, s.window[1], s.window[0], value);
        }
        return;
    }
    // window: j - 3, j - 2, j - 1; j - 1 is decided now.
    decideSingle(type, s.window[2], s.window[1], value);
    s.window = {s.window[1], s.window[2], value};
}

void RejectionCounter::decideSingle(const TypeState& type, float value, float a, float b) {
    if (detail::Contradicts(*type.passes[0].limits, value, a, b)) {
        count(type.code, Rejection::Isolated);
    }
}

// The rule for lone values compares each sample with the samples before and after it that the
// passes before left (at the ends: the two on the one side), as MarkIsolated does: sample j is
// decided when j + 1 has come, the first two when the third has, the last at the end.
void RejectionCounter::judge(TypeState& type, int pass, const Sample& sample) {
    if (pass == type.passCount) {
        accept(type, sample);
        return;
    }
    LonePass& p = type.passes[static_cast<std::size_t>(pass)];
    const std::uint64_t j = p.seen++;
    p.window[static_cast<std::size_t>(j % 3)] = sample;
    if (j < 2) return;
    const Sample& current = p.window[static_cast<std::size_t>(j % 3)];
    const Sample& before = p.window[static_cast<std::size_t>((j + 2) % 3)];
    if (j == 2) {
        const Sample& first = p.window[0];
        decide(type, pass, first, before, current);
        decide(type, pass, before, first, current);
        return;
    }
    decide(type, pass, before, p.window[static_cast<std::size_t>((j + 1) % 3)], current);
}

void RejectionCounter::decide(TypeState& type, int pass, const Sample& sample, const Sample& a,
                              const Sample& b) {
    const LonePass& p = type.passes[static_cast<std::size_t>(pass)];
    const auto k = static_cast<std::size_t>(p.value);
    if (detail::Contradicts(*p.limits, sample.values[k], a.values[k], b.values[k])) {
        count(type.code, Rejection::Isolated);
    } else {
        judge(type, pass + 1, sample);
    }
}

void RejectionCounter::flush(TypeState& type, int pass) {
    LonePass& p = type.passes[static_cast<std::size_t>(pass)];
    const std::uint64_t n = p.seen;
    if (n < 3) {
        for (std::uint64_t j = 0; j < n; ++j) judge(type, pass + 1, p.window[j]);
    } else {
        decide(type, pass, p.window[static_cast<std::size_t>((n - 1) % 3)],
               p.window[static_cast<std::size_t>((n - 2) % 3)],
               p.window[static_cast<std::size_t>((n - 3) % 3)]);
    }
    p.seen = 0;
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
        if (type.kind == Kind::Single) {
            // The last sample against the two before it.
            const Single& s = type.single;
            if (s.seen >= 3) decideSingle(type, s.window[2], s.window[1], s.window[0]);
            type.single = {};
            continue;
        }
        for (int pass = 0; pass < type.passCount; ++pass) flush(type, pass);
    }
    for (std::size_t flag = 0; flag < m_states.size(); ++flag) {
        const std::vector<float> states(m_states[flag].begin(), m_states[flag].end());
        std::vector<Rejection> marks(states.size());
        MarkFlagGlitches(states, marks);
        count(flag == 0 ? kBeacon : kPulse, Rejection::Isolated,
              static_cast<std::uint64_t>(
                  std::count(marks.begin(), marks.end(), Rejection::Isolated)));
        m_states[flag] = {};
    }
    if (m_fixOffsets.empty()) return;
    // Times as the Session converts them, so that the rule sees the same seconds.
    const double shift = timeBase.seconds(firstOffset);
    timeBase.convert(m_fixOffsets, shift);
    timeBase.convert(m_speedOffsets, shift);
    const std::vector<double>& speedTimes = m_speedOffsets;
    const auto speedAt = [&](double t) {
        const auto after = std::upper_bound(speedTimes.begin(), speedTimes.end(), t);
        if (after == speedTimes.begin()) return m_speeds.empty() ? 0.0 : m_speeds.front();
        return m_speeds[static_cast<std::size_t>(after - speedTimes.begin()) - 1];
    };
    std::vector<Rejection> marks(m_fixOffsets.size());
    MarkGpsJumps(m_fixOffsets, m_fixLongitude, m_fixLatitude, speedAt, marks);
    count(kGps, Rejection::GpsJump,
          static_cast<std::uint64_t>(std::count(marks.begin(), marks.end(), Rejection::GpsJump)));
}

}  // namespace session
