// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One hour of 40 channels as the plot benchmarks draw them: 2 channels at 500 Hz, 8 at 100 Hz
// and 30 at 50 Hz (about 12 million samples), float values, one time array per rate. Values
// are a few slow sines plus noise, so that every pixel column has a real min/max spread. Each
// channel is a plot source of its own (HourSource).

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
