// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Export CSV": what part of the session goes into the wide table, at how many rows a second,
// and whether every channel or only those shown.

#include <QDialog>

#include "viewer/exports.h"

class QComboBox;
class QDoubleSpinBox;
class QRadioButton;
class QCheckBox;

namespace viewer {

class CsvExportDialog : public QDialog {
    Q_OBJECT
  public:
    // `shownStart`, `shownEnd`: the plots' range; `anyShown`: channels are on the plots.
    CsvExportDialog(const session::Session& session, double shownStart, double shownEnd,
                    bool anyShown, QWidget* parent = nullptr);

    [[nodiscard]] CsvRequest request() const;
    [[nodiscard]] bool shownChannelsOnly() const;

    // For tests and callers that choose without the mouse.
    void chooseScope(CsvScope scope, int lap = 0);

  private:
    double m_shownStart;
    double m_shownEnd;
    QRadioButton* m_whole = nullptr;
    QRadioButton* m_lap = nullptr;
    QRadioButton* m_shown = nullptr;
    QComboBox* m_lapChoice = nullptr;
    QDoubleSpinBox* m_rate = nullptr;
    QCheckBox* m_shownOnly = nullptr;
};

}  // namespace viewer
