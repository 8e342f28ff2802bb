// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Display" dock: the display unit's pages (from the configuration opened with
// File > Open Display Configuration or --config) drawn in the unit's look with the values at the
// cursor, as the unit would have shown them then. A value beyond its alarm is drawn in red.

#include <QDockWidget>
#include <QString>

#include "dashpreview/unitscreen.h"
#include "engineering/channels.h"
#include "unitdisplay/displaypanel.h"

namespace viewer {

class ViewerWindow;

// A unit screen showing `unit` at `seconds` (page `page` of the dashboard; the quadrant unit
// shows its four quadrants); without `set`, the placeholders.
void ShowUnitAt(dashpreview::UnitScreen& screen, const dashpreview::UnitConfiguration& unit,
                int page, const engineering::EvaluatedSet* set, double seconds);

class DisplayView : public QDockWidget {
    Q_OBJECT
  public:
    explicit DisplayView(ViewerWindow& window);

    // Reads the unit's pages from the configuration file; false (and nothing changed) when it
    // cannot be read.
    bool loadConfiguration(const QString& path);
    [[nodiscard]] dashpreview::UnitScreen* screen() const { return m_panel->screen(); }
    [[nodiscard]] unitdisplay::DisplayPanel* panel() const { return m_panel; }

  private:
    void refresh();

    ViewerWindow& m_window;
    unitdisplay::DisplayPanel* m_panel = nullptr;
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
