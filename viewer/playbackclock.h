// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time arithmetic of playback: the session time shown, worked out from a monotonic clock
// at each frame rather than stepped per frame, so that a slow redraw skips ahead instead of
// slowing the session down. Plain numbers in and out; the playback control reads its clock
// and shows the position.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace viewer {

class PlaybackClock {
  public:
    using Nanoseconds = std::int64_t;  // a monotonic clock's readings, from any origin

    // The speeds offered, in session seconds per second.
    static constexpr std::array<double, 7> kSpeeds{0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
    static constexpr double kMinSpeed = 0.25;
    static constexpr double kMaxSpeed = 16.0;

    // The session's time range in seconds (an end before the start is taken as the start); the
    // position is kept within it, and playing goes on from there.
    void setBounds(double start, double end, Nanoseconds now);
    [[nodiscard]] double start() const { return m_start; }
    [[nodiscard]] double end() const { return m_end; }

    // Where playback is at `now`: it never passes the end, and a clock read before the last
    // change (which a monotonic clock does not do) counts as no time passed.
    [[nodiscard]] double position(Nanoseconds now) const;
    [[nodiscard]] bool playing() const { return m_playing; }
    // Playing, and the end reached by `now`: the caller shows the end and pauses.
    [[nodiscard]] bool ended(Nanoseconds now) const;

    // Paused at the end, play starts again from the start.
    void play(Nanoseconds now);
    void pause(Nanoseconds now);
    // Clamped to the bounds; playing goes on from there. A time that is not finite is ignored.
    void seek(double seconds, Nanoseconds now);
    // Clamped to kMinSpeed..kMaxSpeed, from the position reached; NaN is ignored.
    void setSpeed(double speed, Nanoseconds now);
    [[nodiscard]] double speed() const { return m_speed; }

  private:
    void anchor(double seconds, Nanoseconds now);

    double m_start = 0.0;
    double m_end = 0.0;
    double m_anchor = 0.0;          // the position at m_anchorClock
    Nanoseconds m_anchorClock = 0;  // when the position was last set, played or paused
    double m_speed = 1.0;
    bool m_playing = false;
};

// The index in PlaybackClock::kSpeeds of the speed offered nearest to `speed` (the lower of two
// as near; NaN: 1x).
[[nodiscard]] std::size_t NearestSpeed(double speed);

// The visible time range [t0, t1] once playback put the cursor at `cursor`: unchanged while the
// cursor is within it; otherwise the same width, moved so that the cursor sits a tenth of the
// width from its start (most of the view shows what comes next). A cursor or range that is not
// finite leaves the range as it is.
[[nodiscard]] std::pair<double, double> RangeFollowing(double t0, double t1, double cursor);

}  // namespace viewer
