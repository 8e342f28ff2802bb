// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One hour of 40 channels as the plot benchmarks draw them: 2 channels at 500 Hz, 8 at 100 Hz
// and 30 at 50 Hz (about 12 million samples), float values, one time array per rate. Values
// are a few slow sines plus noise, so that every pixel column has a real min/max spread. Each
// channel is a plot source of its own (HourSource).
//
// A day of the same channels (TheDay(), DaySource: 285 million samples) is made compactly: the
// channels of one rate read windows of one longer value array, each starting a fraction of the
// day (plus an odd number of samples, so that no two channels share the cache lines a redraw
// reads) after the one before. That takes 85 million floats instead of 285 million; the time
// arrays are shared by rate as a session shares them.

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "plot/series.h"

namespace benchplot {

inline constexpr int kChannels = 40;
inline constexpr double kSeconds = 3600.0;
inline constexpr int kPanes = 8;  // 5 channels each
inline constexpr int kWidth = 1600;
inline constexpr int kHeight = 900;

struct Hour {
    std::vector<std::shared_ptr<std::vector<double>>> times;  // one per channel, shared by rate
    std::vector<std::vector<float>> values;
    [[nodiscard]] std::size_t samples() const {
        std::size_t n = 0;
        for (const auto& v : values) n += v.size();
        return n;
    }
};

[[nodiscard]] inline double RateOf(int channel) {
    return channel % 20 == 0 ? 500.0 : channel % 5 == 1 ? 100.0 : 50.0;
}

[[nodiscard]] inline const Hour& TheHour() {
    static const Hour hour = [] {
        Hour h;
        std::shared_ptr<std::vector<double>> byRate[3];
        std::mt19937 random(12);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (int c = 0; c < kChannels; ++c) {
            const double rate = RateOf(c);
            auto& shared = byRate[rate == 500.0 ? 0 : rate == 100.0 ? 1 : 2];
            if (!shared) {
                shared = std::make_shared<std::vector<double>>();
                const auto n = static_cast<std::size_t>(kSeconds * rate);
                shared->reserve(n);
                for (std::size_t i = 0; i < n; ++i)
                    shared->push_back(static_cast<double>(i) / rate);
            }
            h.times.push_back(shared);
            std::vector<float> v;
            v.reserve(shared->size());
            const double f1 = 0.011 * (c + 1);
            const double f2 = 0.37 + 0.05 * c;
            for (const double t : *shared) {
                v.push_back(static_cast<float>(c + std::sin(f1 * t) + 0.3 * std::sin(f2 * t)) +
                            noise(random));
            }
            h.values.push_back(std::move(v));
        }
        return h;
    }();
    return hour;
}

inline constexpr double kDaySeconds = 86400.0;

struct Day {
    std::shared_ptr<std::vector<double>> times[3];  // by rate: 500, 100, 50 Hz
    std::vector<float> values[3];                   // by rate, read through windows
    std::vector<std::span<const double>> channelTimes;
    std::vector<std::span<const float>> channelValues;
    [[nodiscard]] std::size_t samples() const {
        std::size_t n = 0;
        for (const auto& v : channelValues) n += v.size();
        return n;
    }
};

[[nodiscard]] inline const Day& TheDay() {
    static const Day day = [] {
        Day d;
        const double rates[3] = {500.0, 100.0, 50.0};
        int perRate[3] = {0, 0, 0};
        for (int c = 0; c < kChannels; ++c) {
            const double rate = RateOf(c);
            ++perRate[rate == 500.0 ? 0 : rate == 100.0 ? 1 : 2];
        }
        std::mt19937 random(24);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (int r = 0; r < 3; ++r) {
            const auto n = static_cast<std::size_t>(kDaySeconds * rates[r]);
            d.times[r] = std::make_shared<std::vector<double>>(n);
            for (std::size_t i = 0; i < n; ++i)
                (*d.times[r])[i] = static_cast<double>(i) / rates[r];
            const std::size_t shift = n / 8 + 4099;
            const std::size_t length = n + static_cast<std::size_t>(perRate[r] - 1) * shift;
            auto& v = d.values[r];
            v.resize(length);
            // Two slow sines by recurrence (a sine per sample would take most of the set-up).
            const double w1 = 0.013 / rates[r];
            const double w2 = 0.41 / rates[r];
            double s1 = 0.0, c1 = 1.0, s2 = 0.0, c2 = 1.0;
            const double sw1 = std::sin(w1), cw1 = std::cos(w1);
            const double sw2 = std::sin(w2), cw2 = std::cos(w2);
            for (std::size_t i = 0; i < length; ++i) {
                v[i] = static_cast<float>(s1 + 0.3 * s2) + noise(random);
                const double s1n = s1 * cw1 + c1 * sw1;
                c1 = c1 * cw1 - s1 * sw1;
                s1 = s1n;
                const double s2n = s2 * cw2 + c2 * sw2;
                c2 = c2 * cw2 - s2 * sw2;
                s2 = s2n;
            }
        }
        int used[3] = {0, 0, 0};
        for (int c = 0; c < kChannels; ++c) {
            const double rate = RateOf(c);
            const int r = rate == 500.0 ? 0 : rate == 100.0 ? 1 : 2;
            const std::size_t n = d.times[r]->size();
            const std::size_t shift = n / 8 + 4099;
            d.channelTimes.emplace_back(*d.times[r]);
            d.channelValues.push_back(std::span<const float>(d.values[r])
                                          .subspan(static_cast<std::size_t>(used[r]) * shift, n));
            ++used[r];
        }
        return d;
    }();
    return day;
}

// One channel of the day as a plot source.
class DaySource final : public plot::SampleSource {
  public:
    explicit DaySource(int channel) : m_channel(static_cast<std::size_t>(channel)) {}
    [[nodiscard]] plot::Samples samples() const override {
        return {TheDay().channelTimes[m_channel], {}, TheDay().channelValues[m_channel]};
    }

  private:
    std::size_t m_channel;
};

// One channel of the hour as a plot source.
class HourSource final : public plot::SampleSource {
  public:
    explicit HourSource(int channel) : m_channel(static_cast<std::size_t>(channel)) {}
    [[nodiscard]] plot::Samples samples() const override {
        return {*TheHour().times[m_channel], {}, TheHour().values[m_channel]};
    }

  private:
    std::size_t m_channel;
};

}  // namespace benchplot
