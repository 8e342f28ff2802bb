// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cursor readout beside the plots: the cursor's time and lap, then every shown channel's
// value at it (the last sample at or before the cursor), in the channel's colour. With a second
// cursor, per channel also its value there, the difference, and the minimum, maximum, mean and
// standard deviation over the range between the cursors (over time, engineering::AtCursors).

#include <QWidget>

class QLabel;
class QTreeWidget;

namespace plot {
class PlotView;
}

namespace viewer {

class SessionDocument;

class ReadoutPanel : public QWidget {
    Q_OBJECT
  public:
    ReadoutPanel(const SessionDocument& document, const plot::PlotView& view,
                 QWidget* parent = nullptr);

    // Reads the cursor and the shown channels again.
    void refresh();

    [[nodiscard]] QString timeText() const;
    // Rows as shown: "Speed [m/s]" -> "31.250".
    [[nodiscard]] QString valueText(const QString& label) const;
    // A row's cell as shown; `column` one of Column (empty when there is no such cell).
    enum Column { kChannel, kValue, kSecond, kDifference, kMin, kMax, kMean, kStdDev, kColumns };
    [[nodiscard]] QString cellText(const QString& label, int column) const;
    [[nodiscard]] int rowCount() const;

  private:
    const SessionDocument& m_document;
    const plot::PlotView& m_view;
    QLabel* m_time = nullptr;
    QTreeWidget* m_rows = nullptr;
};

}  // namespace viewer
