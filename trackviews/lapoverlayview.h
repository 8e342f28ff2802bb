// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two laps laid over each other against distance along the lap: their speeds in one pane, the
// running time difference (other lap minus reference lap, > 0 where the other lap is behind)
// in its own pane below, on plot panes whose x axis shows metres.

#include <QWidget>

#include <memory>

#include "engineering/laps.h"
#include "plot/plotview.h"
#include "session/session.h"

class QLabel;

namespace trackviews {

class LapOverlayView : public QWidget {
    Q_OBJECT
  public:
    explicit LapOverlayView(QWidget* parent = nullptr);

    void setSession(std::shared_ptr<const session::Session> session);
    // Lays lap `other` over lap `reference`; false (and an empty view with the reason) when
    // either lap has no distance.
    bool compareLaps(int reference, int other);
    void clear();

    [[nodiscard]] const engineering::LapOverlay& overlay() const { return m_overlay; }
    [[nodiscard]] plot::PlotView& plot() const { return *m_plot; }
    [[nodiscard]] QString title() const;

    // The session cursor: at a time within the reference lap, the overlay's cursor goes to the
    // distance the reference lap had covered then; outside it, the overlay shows no cursor.
    void setCursorTime(double seconds);

    static constexpr double kStep = 1.0;  // metres between the points of the traces

  signals:
    // The user placed the overlay's cursor at a distance: the session time at which the
    // reference lap passed it.
    void cursorTimeRequested(double seconds);

  private:
    void showMessage(const QString& text);

    std::shared_ptr<const session::Session> m_session;
    engineering::LapOverlay m_overlay;
    engineering::DistanceTrace m_reference;  // of the reference lap
    bool m_settingCursor = false;            // the cursor is being set from the session
    QLabel* m_title;
    plot::PlotView* m_plot;
};

}  // namespace trackviews
