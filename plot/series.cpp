// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/series.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "plot/decimate.h"

namespace plot {

// Trims live buffers, picks series colours and reads out cursor values. Dropping and clearing
// change times and values together and raise the generation, which tells a plot to re-read from
// the start. Of 10 samples, 4 old ones would stay but 5 are erased, so the costly front erase
// stays rare.
void SampleBuffer::dropBefore(double time) {
    const auto keep = std::lower_bound(m_t.begin(), m_t.end(), time);
    const auto drop = static_cast<std::size_t>(keep - m_t.begin());
    if (drop == 0 || drop < m_t.size() / 2) return;
    m_t.erase(m_t.begin(), keep);
    m_v.erase(m_v.begin(), m_v.begin() + static_cast<std::ptrdiff_t>(drop));
    ++m_generation;
}

void SampleBuffer::clear() {
    m_t.clear();
    m_v.clear();
    ++m_generation;
}

QColor SeriesColour(int index) {
    static constexpr std::array<QRgb, 10> kColours{0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e,
                                                   0x9467bd, 0x8c564b, 0xe377c2, 0x17becf,
                                                   0xbcbd22, 0x7f7f7f};
    // The palette repeats after ten: index 12 gives entry 2, and -3 gives entry 3.
    const auto i = static_cast<std::size_t>(index < 0 ? -index : index) % kColours.size();
    return QColor::fromRgb(kColours[i]);
}

std::optional<double> ValueAtCursor(const SampleSource& source, double time) {
    const Samples s = source.samples();
    double value = 0.0;
    // The filled span decides: an empty vf means the values are doubles.
    const bool found =
        s.vf.empty() ? ValueAt(s.t, s.v, time, value) : ValueAt(s.t, s.vf, time, value);
    if (!found || std::isnan(value)) return std::nullopt;
    return value;
}

QString CursorValueText(double value, int decimals) {
    return QString::number(value, 'f', std::clamp(decimals, 0, 9));
}

}  // namespace plot
