// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The circuit views in the viewer's window: the track map and the lap table as docks, the lap
// overlay as a tab beside the plots, all over the window's one session document (its cursor
// time both ways; a lap chosen zooms the plots and the map to it), and their exports in the
// File menu.

#include <QObject>
#include <QString>

#include <vector>

class QAction;
class QDockWidget;

namespace trackviews {
struct OverlayLap;
class LapOverlayView;
class LapTableView;
class TrackMapPanel;
}  // namespace trackviews

namespace viewer {

class ViewerWindow;

class CircuitViews : public QObject {
    Q_OBJECT
  public:
    explicit CircuitViews(ViewerWindow& window);

    [[nodiscard]] trackviews::TrackMapPanel* mapPanel() const { return m_map; }
    [[nodiscard]] trackviews::LapTableView* lapTable() const { return m_laps; }
    [[nodiscard]] trackviews::LapOverlayView* overlay() const { return m_overlay; }
    [[nodiscard]] QAction* exportMapAction() const { return m_exportMap; }
    [[nodiscard]] QAction* exportLapsAction() const { return m_exportLaps; }

    // Lays the laps (of any sessions) over each other in the Lap Overlay tab and brings the tab
    // forward; false, with the reason in the overlay, when they cannot be.
    bool overlayLaps(std::vector<trackviews::OverlayLap> laps, std::size_t reference);

    // The map as PNG or SVG (by the file's suffix; `size` empty: as on screen), the lap table
    // as CSV. False, with the reason shown in the status bar and returned, when it failed.
    bool exportMap(const QString& path, QString* error = nullptr);
    bool exportLapTable(const QString& path, QString* error = nullptr);

  private:
    void sessionChanged();
    void channelsChanged();
    void updateActions();
    void warn(const QString& title, const QString& text);

    ViewerWindow& m_window;
    trackviews::TrackMapPanel* m_map;
    trackviews::LapTableView* m_laps;
    trackviews::LapOverlayView* m_overlay;
    QDockWidget* m_mapDock = nullptr;
    QDockWidget* m_lapDock = nullptr;
    int m_overlayTab = -1;
    QAction* m_exportMap = nullptr;
    QAction* m_exportLaps = nullptr;
};

}  // namespace viewer
