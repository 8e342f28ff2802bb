// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/playbackclock.h"

#include <algorithm>
#include <cmath>

namespace viewer {

// Works out the session position from an anchor (a position and the clock reading it belongs to)
// plus the time passed since, times the speed. A change of bounds or speed first settles the
// position reached under the old values and then anchors there, so time already played is not
// counted again under the new ones.
void PlaybackClock::setBounds(double start, double end, Nanoseconds now) {
    if (!std::isfinite(start) || !std::isfinite(end)) return;
    const double reached = position(now);
    m_start = start;
    m_end = std::max(start, end);
    anchor(std::clamp(reached, m_start, m_end), now);
}

double PlaybackClock::position(Nanoseconds now) const {
    if (!m_playing) return m_anchor;
    const Nanoseconds elapsed = std::max<Nanoseconds>(0, now - m_anchorClock);
    // Anchored at 10 s and playing at 2x, 1.5e9 ns later this gives 10 + 1.5 * 2 = 13 s.
    const double seconds = m_anchor + static_cast<double>(elapsed) * 1e-9 * m_speed;
    return std::min(seconds, m_end);
}

bool PlaybackClock::ended(Nanoseconds now) const {
    return m_playing && position(now) >= m_end;
}

void PlaybackClock::play(Nanoseconds now) {
    if (m_playing) return;
    if (m_anchor >= m_end) m_anchor = m_start;
    // A fresh reading, or the time spent paused would count as played.
    m_anchorClock = now;
    m_playing = true;
}

void PlaybackClock::pause(Nanoseconds now) {
    anchor(position(now), now);
    m_playing = false;
}

void PlaybackClock::seek(double seconds, Nanoseconds now) {
    if (std::isfinite(seconds)) anchor(std::clamp(seconds, m_start, m_end), now);
}

void PlaybackClock::setSpeed(double speed, Nanoseconds now) {
    if (std::isnan(speed)) return;
    anchor(position(now), now);
    m_speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
}

void PlaybackClock::anchor(double seconds, Nanoseconds now) {
    m_anchor = seconds;
    m_anchorClock = now;
}

std::size_t NearestSpeed(double speed) {
    const auto& speeds = PlaybackClock::kSpeeds;
    if (std::isnan(speed)) speed = 1.0;
    std::size_t best = 0;
    for (std::size_t i = 1; i < speeds.size(); ++i) {
        // Strictly nearer only, so a tie keeps the lower speed: 3.0 gives 2.0, not 4.0.
        if (std::abs(speeds[i] - speed) < std::abs(speeds[best] - speed)) best = i;
    }
    return best;
}

std::pair<double, double> RangeFollowing(double t0, double t1, double cursor) {
    if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(cursor) || !(t1 > t0))
        return {t0, t1};
    if (cursor >= t0 && cursor <= t1) return {t0, t1};
    const double width = t1 - t0;
    // With 20 to 30 shown and the cursor at 31, the range becomes 30 to 40.
    const double start = cursor - width / 10.0;
    return {start, start + width};
}

}  // namespace viewer
