// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Playback in the viewer: a tool bar with Play/Pause (Space), the speed (0.25x to 16x), a
// position slider and the time. Playing moves the document's cursor through the session, so
// that the plots, the readout, the track map and the Display dock follow; the plots' range
// moves on when the cursor leaves it. The position comes from PlaybackClock over a monotonic
// clock; a cursor set elsewhere (a click on a plot, the map) is where playback goes on from.

#include <QElapsedTimer>
#include <QToolBar>

#include "viewer/playbackclock.h"

class QAction;
class QComboBox;
class QLabel;
class QSlider;
class QTimer;

namespace viewer {

class ViewerWindow;

class PlaybackControl : public QToolBar {
    Q_OBJECT
  public:
    static constexpr int kFrameMs = 30;  // redraws while playing; the clock sets the position

    explicit PlaybackControl(ViewerWindow& window);

    [[nodiscard]] QAction* playAction() const { return m_play; }
    [[nodiscard]] bool playing() const { return m_clock.playing(); }
    [[nodiscard]] double speed() const { return m_clock.speed(); }
    // The nearest speed offered (NaN: no change).
    void setSpeed(double speed);
    void play();
    void pause();
    // Puts the cursor at `seconds` (clamped to the session); playing goes on from there.
    void seek(double seconds);

  signals:
    void playingChanged(bool playing);

  private:
    [[nodiscard]] PlaybackClock::Nanoseconds now() const;
    void sessionChanged();
    void cursorChanged(double seconds);
    void frame();
    void show(double seconds);
    void showPosition(double seconds);
    void updatePlayAction();

    ViewerWindow& m_window;
    PlaybackClock m_clock;
    QElapsedTimer m_elapsed;
    QTimer* m_timer = nullptr;
    QAction* m_play = nullptr;
    QComboBox* m_speed = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_time = nullptr;
    double m_shown = -1.0;  // the cursor time playback set last (its own, not a seek by a view)
};

}  // namespace viewer
