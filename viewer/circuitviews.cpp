// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/circuitviews.h"

#include <QAction>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>

#include <cmath>

#include "channels/channels.h"
#include "plot/export.h"
#include "plot/plotview.h"
#include "trackviews/export.h"
#include "trackviews/lapoverlayview.h"
#include "trackviews/laptable.h"
#include "trackviews/trackmappanel.h"
#include "viewer/backgroundjob.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {

// Ties the track map, lap table and lap overlay to the window's one SessionDocument, and colours
// the map through one background job. Clicks in the views change the document, and its signals
// bring the new cursor, sessions and channels back to the views. Colour requests go from
// requestColouring() through startColouring() to the job, and colouringFinished() passes a result
// to the map only if its serial is still the newest. A map export settles a pending colouring
// first.
CircuitViews::CircuitViews(ViewerWindow& window)
    : QObject(&window),
      m_window(window),
      m_map(new trackviews::TrackMapPanel),
      m_laps(new trackviews::LapTableView),
      m_overlay(new trackviews::LapOverlayView) {
    SessionDocument& document = window.document();

    m_mapDock = new QDockWidget(tr("Track Map"), &window);
    m_mapDock->setObjectName(QStringLiteral("TrackMapDock"));
    m_mapDock->setWidget(m_map);
    window.addViewDock(m_mapDock, Qt::RightDockWidgetArea);
    m_lapDock = new QDockWidget(tr("Laps"), &window);
    m_lapDock->setObjectName(QStringLiteral("LapDock"));
    m_lapDock->setWidget(m_laps);
    window.addViewDock(m_lapDock, Qt::LeftDockWidgetArea);
    m_overlayTab = window.addViewTab(m_overlay, tr("Lap Overlay"));

    // One cursor: the document's.
    trackviews::TrackMapView* map = m_map->map();
    // A click on the map puts the cursor there and brings the plots to it: a place outside the
    // range they show moves the range there, its width kept.
    connect(map, &trackviews::TrackMapView::cursorTimeRequested, this, [&document](double t) {
        document.setCursorTime(t);
        const double t0 = document.viewStart();
        const double t1 = document.viewEnd();
        // With 100 to 140 s in view, a click at 200 s gives half = 20 and the range 180 to 220 s.
        // A time that is not finite still goes to the cursor but must not reach the range, whose
        // ends would be lost.
        if (std::isfinite(t) && (t < t0 || t > t1)) {
            const double half = (t1 - t0) / 2.0;
            document.setViewRange(t - half, t + half);
        }
    });
    connect(m_laps, &trackviews::LapTableView::sectorsChanged, this,
            [this, map] { map->setSectors(m_laps->sectors()); });
    connect(m_overlay, &trackviews::LapOverlayView::cursorTimeRequested, &document,
            &SessionDocument::setCursorTime);
    // The views' own clicks come back this way too: they ask the document for a time and move
    // their cursors when it answers.
    connect(&document, &SessionDocument::cursorTimeChanged, this, [this, map](double t) {
        map->setCursorTime(t);
        m_overlay->setCursorTime(t);
    });
    // A lap chosen: the plots (through the document's range) and the map zoom to it.
    connect(m_laps, &trackviews::LapTableView::lapRangeChosen, this,
            [this, map, &document](double start, double end) {
                document.setViewRange(start, end);
                map->zoomToTimeRange(start, end);
            });
    connect(m_laps, &trackviews::LapTableView::lapSetCompared, this,
            [this](const std::vector<int>& numbers) {
                std::vector<trackviews::ChosenLap> laps;
                const int current = m_window.document().currentSession();
                // This signal carries lap numbers alone, so each is paired with the index of the
                // current session; sessionLapsCompared goes straight to compareLaps().
                for (const int n : numbers) laps.push_back({current, n});
                compareLaps(laps);
            });
    connect(m_laps, &trackviews::LapTableView::sessionLapsCompared, this,
            &CircuitViews::compareLaps);
    m_colourJob = new BackgroundJob(this);
    connect(m_colourJob, &BackgroundJob::finished, this, &CircuitViews::colouringFinished);
    m_map->setColourer([this](const plot::Channel& channel) { requestColouring(channel); });
    connect(&document, &SessionDocument::sessionChanged, this, &CircuitViews::sessionChanged);
    connect(&document, &SessionDocument::sessionsChanged, this, &CircuitViews::sessionsChanged);
    connect(&document, &SessionDocument::channelsChanged, this, &CircuitViews::channelsChanged);

    m_exportMap = new QAction(tr("Export &Map as PNG or SVG..."), this);
    connect(m_exportMap, &QAction::triggered, this, [this] {
        QString filter;
        // An empty path means that the dialog was cancelled, and nothing is written.
        const QString path =
            QFileDialog::getSaveFileName(&m_window, tr("Export Map"), QString(),
                                         tr("PNG picture (*.png);;SVG picture (*.svg)"), &filter);
        if (!path.isEmpty()) exportMap(plot::PictureFileName(path, filter));
    });
    m_exportLaps = new QAction(tr("Export &Lap Table as CSV..."), this);
    connect(m_exportLaps, &QAction::triggered, this, [this] {
        QString filter;
        const QString path = QFileDialog::getSaveFileName(
            &m_window, tr("Export Lap Table"), QString(), tr("CSV table (*.csv)"), &filter);
        if (!path.isEmpty()) exportLapTable(plot::FileNameWithFilterSuffix(path, filter));
    });
    window.addFileActions({m_exportMap, m_exportLaps});
    updateActions();
}

bool CircuitViews::compareLaps(const std::vector<trackviews::ChosenLap>& chosen) {
    const SessionDocument& document = m_window.document();
    const auto& open = document.sessions();
    std::vector<trackviews::OverlayLap> laps;
    for (const trackviews::ChosenLap& lap : chosen) {
        // One session index out of range refuses the whole set, before the overlay or the tab is
        // touched.
        if (lap.session < 0 || lap.session >= static_cast<int>(open.size())) return false;
        // Laps of several open sessions are named by their file.
        const QString name =
            open.size() > 1
                ? tr("%1: lap %2").arg(document.sessionName(lap.session)).arg(lap.number)
                : tr("Lap %1").arg(lap.number);
        laps.push_back({open[static_cast<std::size_t>(lap.session)].session, lap.number, name});
    }
    return overlayLaps(std::move(laps), 0);
}

// The table gets plain pointers while the document's list holds the sessions, so it must be given
// a fresh list whenever that list changes. Names and pointers share the same index, which is also
// the one currentSession() counts in.
void CircuitViews::sessionsChanged() {
    const SessionDocument& document = m_window.document();
    std::vector<const session::Session*> sessions;
    std::vector<std::string> names;
    for (int i = 0; i < static_cast<int>(document.sessions().size()); ++i) {
        sessions.push_back(document.sessions()[static_cast<std::size_t>(i)].session.get());
        names.push_back(document.sessionName(i).toStdString());
    }
    m_laps->setSessions(std::move(sessions), std::move(names), document.currentSession());
}

bool CircuitViews::overlayLaps(std::vector<trackviews::OverlayLap> laps, std::size_t reference) {
    const bool shown = m_overlay->compareLapSet(std::move(laps), reference);
    // The tab comes forward after a failed comparison too, since the overlay then shows the
    // reason. The tab widget is found by its object name; if there is none by that name, the tab
    // is left as it is.
    if (auto* tabs = m_window.findChild<QTabWidget*>(QStringLiteral("Views")))
        tabs->setCurrentIndex(m_overlayTab);
    // No cursorTimeChanged is emitted here, so the overlay is given the present cursor time
    // directly.
    m_overlay->setCursorTime(m_window.document().cursorTime());
    return shown;
}

void CircuitViews::requestColouring(const plot::Channel& channel) {
    trackviews::TrackMapView* map = m_map->map();
    // The channel list is set again on every change of the document's channels: the same
    // channel, already coloured by or on its way, is not computed again.
    if (channel.source.get() == m_colourSource && m_colourSource != nullptr &&
        (colouringPending() || map->colourChannel().source == channel.source)) {
        return;
    }
    auto request = std::make_shared<ColourRequest>();
    // The serial decides whose result counts. If request 4 is running, request 5 waits in
    // m_colourNext, and request 6 replaces it there; when 4 ends its result is dropped and 6
    // starts.
    request->serial = ++m_colourSerial;
    request->channel = channel;
    // A copy, so that the job never reads the map widget from its own thread.
    request->pathTimes = map->path().time;
    m_colourSource = channel.source.get();
    m_colourNext = std::move(request);
    startColouring();
}

// Called for a new request and again after each job ends, so finding nothing to do is normal.
void CircuitViews::startColouring() {
    if (!m_colourNext) return;
    if (m_colourJob->running()) {
        m_colourJob->cancel();  // superseded; colouringFinished() starts the next
        return;
    }
    // The move empties the waiting slot. The job's lambda holds the request as well, so its path
    // times and sample source outlive any change of the members while the thread runs.
    m_colourRunning = std::move(m_colourNext);
    // The job reads the channel's samples in place: the viewer's sources (sessions, evaluated
    // channels) never change once made, and the request holds the source.
    m_colourJob->start([request = m_colourRunning](const std::atomic<bool>& cancel,
                                                   std::atomic<double>& progress) {
        if (request->channel.source) {
            // Written on the job's thread without a lock: the result is read in
            // colouringFinished(), after the thread has ended.
            request->result = trackviews::ColourPath(request->pathTimes,
                                                     request->channel.source->samples(), &cancel);
        }
        progress = 1.0;
    });
}

void CircuitViews::colouringFinished() {
    // Taken out of the member first, so that colouringPending() no longer counts this request. Its
    // result stays empty if the channel had no source.
    const std::shared_ptr<ColourRequest> done = std::move(m_colourRunning);
    if (done && done->serial == m_colourSerial && done->result)
        m_map->map()->setColouring(done->channel, std::move(*done->result));
    // BackgroundJob has dropped its thread before it emits finished(), so running() is false here
    // and a waiting request starts now.
    startColouring();
}

// Takes the waiting request if there is one, as it is newer than the running one. When the serials
// differ, the running job was already superseded, for example by a change of session, and there is
// nothing to settle.
void CircuitViews::finishColouring() {
    std::shared_ptr<ColourRequest> newest = m_colourNext ? m_colourNext : m_colourRunning;
    if (!newest || newest->serial != m_colourSerial) return;
    m_colourNext.reset();
    ++m_colourSerial;  // whatever the running job brings is stale now
    m_colourJob->cancel();
    // Colours on the calling thread, so the map is complete when this returns.
    m_map->map()->setColourChannel(newest->channel);
}

void CircuitViews::sessionChanged() {
    const auto& session = m_window.document().sharedSession();
    // The path at once, a plain trace; its colours when computed (channelsChanged() asks).
    m_colourNext.reset();
    // The running job still delivers its result later; with the serial moved on, colours computed
    // for the old path can't reach the new one.
    ++m_colourSerial;
    // Forgotten so that the next request isn't taken for a channel already coloured and skipped.
    m_colourSource = nullptr;
    m_colourJob->cancel();
    // Must come before channelsChanged(): a colour request copies its path times from the map, and
    // they have to be the new session's.
    m_map->map()->setSession(session, trackviews::TrackMapView::Colouring::Later);
    sessionsChanged();
    m_overlay->setSession(session);
    channelsChanged();
    updateActions();
}

void CircuitViews::channelsChanged() {
    // Every channel with samples can colour the map.
    const SessionDocument& document = m_window.document();
    std::vector<plot::Channel> channels;
    for (const channels::ChannelSpec& spec : document.channels())
        if (spec.samples > 0) channels.push_back(channels::PlotChannel(spec));
    m_map->setChannels(std::move(channels));
    // The overlay's laps of this session read the document's channels, derived ones among them.
    m_overlay->setSessionChannels(document.sharedSession(), document.channels());
    m_overlay->setChannelChoices(document.channels());
    m_laps->setChannels(document.channels());  // statistics of any of them
}

// Returns while the box is still open, so an export that failed reports false without waiting for
// the user. The box deletes itself when closed.
void CircuitViews::warn(const QString& title, const QString& text) {
    // Window-modal and not waited for, as the window's own messages.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, &m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Exports are offered only when there is something to write: a path with points, a table with
// rows. Called once at construction and after each change of session.
void CircuitViews::updateActions() {
    m_exportMap->setEnabled(m_map->map()->path().size() > 0);
    m_exportLaps->setEnabled(m_laps->model().rowCount() > 0);
}

bool CircuitViews::exportMap(const QString& path, QString* error) {
    // Without this, a picture taken while the job runs would miss the colours of the chosen
    // channel.
    finishColouring();
    // The suffix decides in either case of letters: "track.SVG" is written as SVG, and any other
    // name, even one without a suffix, as PNG.
    const bool svg =
        QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0;
    const plot::ExportResult result = svg ? trackviews::ExportMapSvg(*m_map->map(), path)
                                          : trackviews::ExportMapPng(*m_map->map(), path);
    // Set on success as well, so a caller should go by the returned value.
    if (error) *error = result.error;
    if (!result.ok) {
        warn(tr("Export Map"), result.error);
        return false;
    }
    m_window.statusBar()->showMessage(tr("Map written to %1").arg(path), 5000);
    return true;
}

bool CircuitViews::exportLapTable(const QString& path, QString* error) {
    // Writes the table the model holds at this moment, so what the view was last given is what is
    // exported.
    const plot::ExportResult result = trackviews::ExportLapTableCsv(m_laps->model().table(), path);
    if (error) *error = result.error;
    if (!result.ok) {
        warn(tr("Export Lap Table"), result.error);
        return false;
    }
    m_window.statusBar()->showMessage(tr("Lap table written to %1").arg(path), 5000);
    return true;
}

}  // namespace viewer
