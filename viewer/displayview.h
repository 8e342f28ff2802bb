// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Display" dock: the display unit's pages (from the configuration opened with
// File > Open Display Configuration or --config) drawn in the unit's look with the values at the
// cursor, as the unit would have shown them then. A value beyond its alarm is drawn in red.

#include <QDockWidget>
#include <QString>

#include <optional>

#include "dashpreview/preview.h"
#include "dashpreview/unitscreen.h"
#include "engineering/channels.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace viewer {

class ViewerWindow;

// The values of a page's slots at `seconds`: each slot's channel found by its number among the
// evaluated channels, its last sample at or before that time (NaN before its first), with the
// channel's alarms. Slots whose channel has no input in the stream get none (a placeholder).
[[nodiscard]] dashpreview::PageValues ValuesOfPage(const config::ConfigTables& tables, int page,
                                                   const engineering::EvaluatedSet& set,
                                                   double seconds);

// A unit screen showing `unit` at `seconds` (page `page` of the dashboard; the quadrant unit
// shows its four quadrants).
void ShowUnitAt(dashpreview::UnitScreen& screen, const dashpreview::UnitConfiguration& unit,
                int page, const engineering::EvaluatedSet* set, double seconds);

class DisplayView : public QDockWidget {
    Q_OBJECT
  public:
    explicit DisplayView(ViewerWindow& window);

    // Reads the unit's pages from the configuration file; false (and nothing changed) when it
    // cannot be read.
    bool loadConfiguration(const QString& path);
    [[nodiscard]] dashpreview::UnitScreen* screen() const { return m_screen; }

  private:
    void refresh();

    ViewerWindow& m_window;
    std::optional<dashpreview::UnitConfiguration> m_unit;
    dashpreview::UnitScreen* m_screen = nullptr;
    QComboBox* m_page = nullptr;
    QLabel* m_note = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

// --export-png OUT --view display --at SECONDS --config FILE.dat FILE: the display at that time
// drawn into OUT. Returns the exit status (0, 2 a file could not be read or written) and a
// message for standard error.
struct DisplayExport {
    QString output;
    QString input;
    QString config;
    double at = 0.0;
    int page = 0;
};
[[nodiscard]] int RunExportDisplayPng(const DisplayExport& request, QString& message);

}  // namespace viewer
