// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's Display window: the display unit's pages (from the configuration given with
// --config) drawn in the unit's look with the live values, as the unit in the car would show
// them now; a value beyond its alarm in red. The monitor window itself stays as it is: the
// Display window is opened by Ctrl+D, the status line's button or the window's context menu
// (AttachDisplayWindow).

#include <QString>
#include <QWidget>

#include <memory>

#include "engineering/channels.h"

class QAction;

namespace unitdisplay {
class DisplayPanel;
}

namespace monitor {

class MonitorDisplay;
struct MonitorState;

class DisplayWindow : public QWidget {
    Q_OBJECT
  public:
    // Reads the pages of `configPath` (empty: none, and the window says how to give one) and
    // draws them with `channels` (the display unit's channels of the same file).
    DisplayWindow(const QString& configPath,
                  std::shared_ptr<const engineering::ChannelSet> channels,
                  QWidget* parent = nullptr);

    // Draws the pages with the values `state` shows.
    void showState(const MonitorState& state);
    [[nodiscard]] unitdisplay::DisplayPanel* panel() const { return m_panel; }

  private:
    std::shared_ptr<const engineering::ChannelSet> m_channels;
    unitdisplay::DisplayPanel* m_panel = nullptr;
};

// Adds "Display" (Ctrl+D) to the monitor window, also as an entry of its context menu; it opens
// the window's Display window, or raises it. The Display window follows every tick of the
// monitor while it shows. Returns the action.
QAction* AttachDisplayWindow(MonitorDisplay* display, const QString& configPath,
                             std::shared_ptr<const engineering::ChannelSet> channels);

}  // namespace monitor
