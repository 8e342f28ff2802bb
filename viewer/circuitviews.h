// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The circuit views in the viewer's window: the track map and the lap table as docks, the lap
// overlay as a tab beside the plots, all over the window's one session document (its cursor
// time both ways; a lap chosen zooms the plots and the map to it), and their exports in the
// File menu.

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "plot/series.h"
#include "trackviews/trackmapview.h"

class QAction;
class QDockWidget;

namespace trackviews {
struct ChosenLap;
struct OverlayLap;
class LapOverlayView;
class LapTableView;
class TrackMapPanel;
}  // namespace trackviews

namespace viewer {

class BackgroundJob;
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
    // Lays laps of the open sessions (the document's) over each other, the first the reference;
    // named "Lap 3" with one session open, "run2.k2cap: lap 3" with several.
    bool compareLaps(const std::vector<trackviews::ChosenLap>& laps);

  private:
    // The map's colouring, computed off the GUI thread: one job at a time; a newer request
    // (another channel, another session) cancels the running one and waits for it to end, and
    // only the newest request's result reaches the map.
    void requestColouring(const plot::Channel& channel);
    void startColouring();
    void colouringFinished();
    // Colours the map at once when a colouring is still on its way (an export must not wait).
    void finishColouring();

    void sessionChanged();
    void sessionsChanged();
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

    struct ColourRequest {
        std::uint64_t serial = 0;
        plot::Channel channel;
        std::vector<double> pathTimes;
        std::optional<trackviews::PathColouring> result;  // set by the job
    };
    BackgroundJob* m_colourJob = nullptr;
    std::uint64_t m_colourSerial = 0;                    // of the newest request
    std::shared_ptr<ColourRequest> m_colourNext;         // waiting for the running job to end
    std::shared_ptr<ColourRequest> m_colourRunning;      // the running job's
    const plot::SampleSource* m_colourSource = nullptr;  // of the newest request

  public:
    // Test access: whether a colouring is being computed or waits.
    [[nodiscard]] bool colouringPending() const { return m_colourRunning || m_colourNext; }
};

}  // namespace viewer
