// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A lap of the session on screen laid over a lap of another session from the library (the best
// lap here, or a session's best lap chosen in the Sessions dock), against distance: both laps'
// speeds and the running time difference. Distances and the overlay come from engineering/.

#include <QWidget>

#include <memory>

#include "session/session.h"

class QLabel;

namespace plot {
class PlotView;
}

namespace viewer {

class BestLapComparison : public QWidget {
    Q_OBJECT
  public:
    explicit BestLapComparison(QWidget* parent = nullptr);

    // Lays lap `otherLap` of `other` (named `otherName`) over lap `lap` of `current`; false,
    // with the reason in the title, when either lap is missing or has no distance.
    bool compare(std::shared_ptr<const session::Session> current, int lap,
                 std::shared_ptr<const session::Session> other, int otherLap,
                 const QString& otherName);
    void showMessage(const QString& text);

    [[nodiscard]] QString title() const;
    [[nodiscard]] plot::PlotView& plot() const { return *m_plot; }

  private:
    // Both sessions are kept while their traces are shown.
    std::shared_ptr<const session::Session> m_current;
    std::shared_ptr<const session::Session> m_other;
    QLabel* m_title;
    plot::PlotView* m_plot;
};

// The fastest complete lap of a session (0: none).
[[nodiscard]] int BestLapNumber(const session::Session& session);

}  // namespace viewer
