// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/viewerwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "channels/channellist.h"
#include "channels/channels.h"
#include "plot/export.h"
#include "plot/plotview.h"
#include "plot/qualitystrip.h"
#include "session/quality.h"
#include "version.h"
#include "viewer/backgroundjob.h"
#include "viewer/circuitviews.h"
#include "viewer/csvexportdialog.h"
#include "viewer/displayview.h"
#include "viewer/distributionviews.h"
#include "viewer/engineeringviews.h"
#include "viewer/mathviews.h"
#include "viewer/opensessionsdock.h"
#include "viewer/playbackcontrol.h"
#include "viewer/readoutpanel.h"
#include "viewer/sessiondocument.h"
#include "viewer/statisticsview.h"

namespace viewer {

namespace {

// In a Qt filter string ";;" parts the choices and the first one is preselected, so the open
// dialog starts with captures and raw streams together.
const QString kCaptureFilter = QStringLiteral(
    "Captures and raw streams (*.k2cap *.bin *.raw *.log);;Captures (*.k2cap);;All files (*)");
// Settings are found again by these exact strings; changing one drops what users have stored under
// the old key.
const char* const kRecentKey = "recentFiles";
// Holds a string list with one entry per pane, the channel ids of that pane joined by line feeds.
const char* const kPanesKey = "plot/panes";
const char* const kGeometryKey = "window/geometry";
const char* const kStateKey = "window/state";
const char* const kLastFolderKey = "lastFolder";

// Hours, minutes and seconds, with the fraction cut off and the hours unpadded. For 3725.9 the
// total is 3725, which gives 1 hour, 62 % 60 = 2 minutes and 5 seconds: "1:02:05".
QString Duration(double seconds) {
    const auto total = static_cast<long long>(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600)
        .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

// Gives the path of the first local file among the dropped URLs and ignores the rest. An empty
// string means there is nothing to open, and both drag handlers test for that.
QString LocalFileOf(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

// The data-quality marks of a session, its events gathered once.
plot::QualityStrip::Provider QualityProvider(const session::Session* session) {
    // Without a session the strip gets an empty provider.
    if (session == nullptr) return {};
    // Held by shared pointer so that a copy of the returned function shares the lists instead of
    // copying the events.
    auto skipped =
        std::make_shared<std::vector<session::QualityEvent>>(session::SkippedEvents(*session));
    auto rejected =
        std::make_shared<std::vector<session::QualityEvent>>(session::RejectedEvents(*session));
    // The function holds the event lists and not the session pointer; each call puts the gathered
    // events into bins for the time range asked for.
    return [skipped, rejected](double t0, double t1, int bins) {
        return channels::StripMarks(*skipped, *rejected, t0, t1, bins);
    };
}

}  // namespace

// The order of the steps matters here. Plot and docks come first because the menus take actions
// from them, the menus come before the views that extend them, and the settings are restored last,
// when the docks exist.
ViewerWindow::ViewerWindow(QWidget* parent)
    : QMainWindow(parent),
      m_document(new SessionDocument(this)),
      m_plot(new plot::PlotView),
      m_channels(new channels::ChannelList),
      m_tabs(new QTabWidget(this)),
      m_job(new BackgroundJob(this)) {
    setObjectName(QStringLiteral("ViewerWindow"));
    setWindowTitle(QStringLiteral("Ketra2 Viewer"));
    setAcceptDrops(true);
    setDockOptions(AnimatedDocks | AllowTabbedDocks | AllowNestedDocks);

    m_plot->setObjectName(QStringLiteral("Plots"));
    // Lets eventFilter see mouse presses on the plot, which is how the pane for the move and
    // remove actions gets chosen.
    m_plot->installEventFilter(this);
    m_tabs->setObjectName(QStringLiteral("Views"));
    m_tabs->setDocumentMode(true);
    // Panes keep their least height (their value axes); more than fit scroll.
    auto* plotScroll = new QScrollArea;
    plotScroll->setObjectName(QStringLiteral("PlotScroll"));
    plotScroll->setWidget(m_plot);
    // The plot fills the viewport but does not shrink below its minimum height, which the
    // panesChanged handler below keeps up to date. That minimum is what makes the area scroll.
    plotScroll->setWidgetResizable(true);
    plotScroll->setFrameShape(QFrame::NoFrame);
    plotScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Under the time axis: where bytes were skipped and samples rejected.
    auto* strip = new plot::QualityStrip(*m_plot);
    auto* plots = new QWidget;
    auto* plotsLayout = new QVBoxLayout(plots);
    plotsLayout->setContentsMargins(0, 0, 0, 0);
    plotsLayout->setSpacing(0);
    // The stretch of 1 gives spare height to the plots; the strip below has none and keeps its own
    // height.
    plotsLayout->addWidget(plotScroll, 1);
    plotsLayout->addWidget(strip);
    m_tabs->addTab(plots, tr("Plots"));
    // Gathers the quality events anew for the session now current, so the strip does not keep
    // marks of the previous one.
    connect(m_document, &SessionDocument::sessionChanged, strip,
            [this, strip] { strip->setProvider(QualityProvider(m_document->session())); });
    setCentralWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, &ViewerWindow::shownTabChanged);

    m_channelDock = new QDockWidget(tr("Channels"), this);
    // saveState and restoreState match docks by object name, so a renamed dock loses its saved
    // place.
    m_channelDock->setObjectName(QStringLiteral("ChannelDock"));
    m_channelDock->setWidget(m_channels);
    m_channels->setMinimumWidth(200);
    addDockWidget(Qt::LeftDockWidgetArea, m_channelDock);

    m_readout = new ReadoutPanel(*m_document, *m_plot);
    m_readoutDock = new QDockWidget(tr("Cursor"), this);
    m_readoutDock->setObjectName(QStringLiteral("CursorDock"));
    m_readoutDock->setWidget(m_readout);
    m_readout->setMinimumWidth(200);
    addDockWidget(Qt::RightDockWidgetArea, m_readoutDock);

    buildMenus();
    buildStatusBar();

    // The document is the one cursor and range: the plots write it and follow it.
    connect(m_plot, &plot::PlotView::cursorTimeChanged, m_document,
            &SessionDocument::setCursorTime);
    // A cursor set in the plot comes back here through the document, and the comparison ends that
    // round trip. NaN stands for no cursor and equals nothing, not even itself, so it needs its
    // own test. If the plot is already at 12.5 and 12.5 arrives, just the readout is refreshed.
    connect(m_document, &SessionDocument::cursorTimeChanged, this, [this](double t) {
        const bool same = (std::isnan(t) && !m_plot->hasCursor()) || t == m_plot->cursorTime();
        if (!same) m_plot->setCursorTime(t);
        m_readout->refresh();
    });
    connect(m_plot, &plot::PlotView::secondCursorTimeChanged, m_document,
            &SessionDocument::setSecondCursorTime);
    connect(m_document, &SessionDocument::secondCursorTimeChanged, this, [this](double t) {
        m_plot->setSecondCursorTime(t);
        m_readout->refresh();
    });
    connect(m_plot, &plot::PlotView::viewRangeChanged, m_document, &SessionDocument::setViewRange);
    // Ends the same round trip for the range: the plot is set only if at least one end differs
    // from what it shows.
    connect(m_document, &SessionDocument::viewRangeChanged, this, [this](double t0, double t1) {
        if (t0 != m_plot->viewStart() || t1 != m_plot->viewEnd()) m_plot->setViewRange(t0, t1);
    });
    // The refilled list knows nothing of the panes, so the ticks are set again from the plot.
    connect(m_document, &SessionDocument::channelsChanged, this, [this] {
        m_channels->setChannels(m_document->channels());
        syncChannelTicks();
    });
    // What depends on the panes is brought up to date in one place: the height that makes the
    // scroll area scroll, the ticks, the readout and whether a plot can be exported.
    connect(m_plot, &plot::PlotView::panesChanged, this, [this] {
        m_plot->setMinimumHeight(m_plot->minimumHeightForPanes());
        syncChannelTicks();
        m_readout->refresh();
        updateActions();
    });
    connect(m_plot, &plot::PlotView::channelDropped, this,
            [this](const QString& id, int pane) { showChannel(id, pane); });
    connect(m_channels, &channels::ChannelList::channelToggled, this,
            [this](const QString& id, bool on) {
                if (on) {
                    showChannel(id);
                } else {
                    hideChannel(id);
                }
            });
    // The job reports a share from 0 to 1 while the bar runs from 0 to 1000, so 0.256 becomes 256.
    connect(m_job, &BackgroundJob::progressChanged, this,
            [this](double share) { m_progress->setValue(static_cast<int>(share * 1000.0)); });
    connect(m_job, &BackgroundJob::finished, this, &ViewerWindow::workFinished);

    new CircuitViews(*this);  // the track map, laps and lap overlay, over the same document
    m_engineering = new EngineeringViews(*this);
    new DisplayView(*this);  // the display unit's pages at the cursor
    {
        // File > Open Display Configuration..., after the files opened.
        const QList<QAction*> actions = m_fileMenu->actions();
        // The new action goes before whatever follows the recent files menu. With nothing after it
        // the null pointer makes insertAction append instead.
        const qsizetype recent = actions.indexOf(m_recentMenu->menuAction());
        m_fileMenu->insertAction(recent + 1 < actions.size() ? actions[recent + 1] : nullptr,
                                 m_engineering->openAction());
    }
    m_math = new MathViews(*this);  // after the display unit's channels, which it may use
    {
        // The list is fetched again because the copy taken above lacks the action just inserted.
        const QList<QAction*> actions = m_fileMenu->actions();
        // The position after the display configuration action. Were that action not found, indexOf
        // would give -1 and this 0, the top of the menu.
        const qsizetype after = actions.indexOf(m_engineering->openAction()) + 1;
        m_fileMenu->insertAction(after < actions.size() ? actions[after] : nullptr,
                                 m_math->openAction());
    }
    new DistributionViews(*this);
    new PlaybackControl(*this);   // plays the session: moves the cursor through it
    new StatisticsView(*this);    // per lap, of the channels chosen
    new OpenSessionsDock(*this);  // the files open side by side

    resize(1280, 680);  // fits a 1366 x 768 screen with its panel and the window frame
    resizeDocks({m_channelDock, m_readoutDock}, {270, 260}, Qt::Horizontal);
    // Runs after the views are built, since restoreState can only place docks that exist by then.
    // A saved geometry replaces the default size set above.
    restoreSettings();
    updateActions();
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    m_openAction = file->addAction(tr("&Open..."), this, &ViewerWindow::openDialog);
    m_openAction->setShortcut(QKeySequence::Open);
    m_recentMenu = file->addMenu(tr("Open &Recent"));
    file->addSeparator();
    m_exportCsvAction = file->addAction(tr("&Export CSV..."), this, &ViewerWindow::exportCsvDialog);
    m_exportCsvAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_exportPlotAction =
        file->addAction(tr("Export &Plot as PNG or SVG..."), this, &ViewerWindow::exportPlotDialog);
    m_exportPlotAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    m_fileMenu = file;
    // Marks the place before which addFileActions inserts, so that Quit stays at the end of the
    // menu.
    m_fileActionsEnd = file->addSeparator();
    // Quitting goes through close and so through closeEvent, which cancels running work and saves
    // the settings.
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // On macOS the role moves the action into the application menu.
    quit->setMenuRole(QAction::QuitRole);

    m_viewMenu = menuBar()->addMenu(tr("&View"));
    m_viewMenu->addAction(m_plot->showAllAction());
    m_viewMenu->addAction(m_plot->allValuesAction());
    m_viewMenu->addSeparator();
    // Up is towards pane 0, hence the step of -1.
    QAction* up = m_viewMenu->addAction(tr("Move Pane &Up"), this, [this] { moveCurrentPane(-1); });
    up->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up));
    QAction* down =
        m_viewMenu->addAction(tr("Move Pane &Down"), this, [this] { moveCurrentPane(1); });
    down->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down));
    QAction* remove =
        m_viewMenu->addAction(tr("&Remove Pane"), this, &ViewerWindow::removeCurrentPane);
    remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    for (QAction* action : {up, down, remove}) {
        action->setStatusTip(tr("Acts on the pane last clicked"));
    }
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(m_channelDock->toggleViewAction());
    m_viewMenu->addAction(m_readoutDock->toggleViewAction());

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("&About Ketra2 Viewer"), this, &ViewerWindow::about);
    about->setShortcut(QKeySequence::HelpContents);
    about->setMenuRole(QAction::AboutRole);
}

void ViewerWindow::buildStatusBar() {
    m_summary = new QLabel(tr("Open a capture (Ctrl+O) or drop one on the window."));
    m_summary->setObjectName(QStringLiteral("Summary"));
    statusBar()->addWidget(m_summary, 1);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("Progress"));
    // A thousand steps, because the bar takes whole numbers and the job reports fractions.
    m_progress->setRange(0, 1000);
    m_progress->setMaximumWidth(220);
    m_progress->setTextVisible(false);
    // Bar and cancel button show only while a job runs: openFile and exportCsv show them,
    // workFinished hides them.
    m_progress->hide();
    m_cancel = new QToolButton;
    m_cancel->setObjectName(QStringLiteral("CancelWork"));
    m_cancel->setText(tr("Cancel"));
    m_cancel->hide();
    connect(m_cancel, &QToolButton::clicked, this, &ViewerWindow::cancelWork);
    statusBar()->addPermanentWidget(m_progress);
    statusBar()->addPermanentWidget(m_cancel);
}

// ---- settings ----

void ViewerWindow::restoreSettings() {
    QSettings settings;
    // On a first run the values are empty byte arrays; both restore calls then fail without effect
    // and the default layout stays.
    restoreGeometry(settings.value(kGeometryKey).toByteArray());
    restoreState(settings.value(kStateKey).toByteArray());
    m_recent = settings.value(kRecentKey).toStringList();
    while (m_recent.size() > kMaxRecentFiles) m_recent.removeLast();
    m_lastPanes.clear();
    // The reverse of saveSettings: an entry of two ids parted by a line feed becomes one pane with
    // two channels. showDefaultChannels uses the result when a session is shown.
    for (const QString& pane : settings.value(kPanesKey).toStringList()) {
        m_lastPanes.push_back(pane.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    }
    updateRecentMenu();
}

void ViewerWindow::saveSettings() const {
    QSettings settings;
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kStateKey, saveState());
    settings.setValue(kRecentKey, m_recent);
    // With no session the plot has no panes worth keeping; storing them would wipe the layout
    // remembered from an earlier run.
    if (m_document->hasSession()) {
        QStringList panes;
        for (const QStringList& ids : channels::ShownChannels(*m_plot))
            panes << ids.join(QLatin1Char('\n'));
        settings.setValue(kPanesKey, panes);
    }
}

// Puts the path at the top of the recent list and stores the list at once, without waiting for the
// window to close. With a, b, c in the list, opening b gives b, a, c.
void ViewerWindow::addRecent(const QString& path) {
    // The absolute path makes one file opened through different relative paths count as the same
    // entry.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_recent.removeAll(absolute);
    m_recent.prepend(absolute);
    while (m_recent.size() > kMaxRecentFiles) m_recent.removeLast();
    QSettings settings;
    settings.setValue(kRecentKey, m_recent);
    settings.setValue(kLastFolderKey, QFileInfo(absolute).absolutePath());
    updateRecentMenu();
}

// Builds the menu anew from m_recent, so call it after each change to that list.
void ViewerWindow::updateRecentMenu() {
    m_recentMenu->clear();
    int n = 1;
    for (const QString& path : m_recent) {
        // "&&": an ampersand of the name shown as it is, not as a shortcut mark.
        const QString name =
            QFileInfo(path).fileName().replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The first nine entries get their digit as shortcut mark, later ones the bare name. The
        // name goes in with the last arg call, so a "%1" within a file name is not taken for a
        // placeholder.
        const QString text = n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(name) : name;
        // The path is captured by value, because the list may change while the menu entry exists.
        QAction* action = m_recentMenu->addAction(text, this, [this, path] { openFile(path); });
        action->setStatusTip(path);
        ++n;
    }
    if (!m_recent.isEmpty()) {
        m_recentMenu->addSeparator();
        m_recentMenu->addAction(tr("&Clear List"), this, [this] {
            m_recent.clear();
            QSettings().setValue(kRecentKey, m_recent);
            updateRecentMenu();
        });
    }
    m_recentMenu->setEnabled(!m_recent.isEmpty());
}

// ---- opening ----

bool ViewerWindow::busy() const {
    return m_job->running();
}

// Starts loading in the background and returns at once. True means that the work has started, not
// that the file could be read; the outcome comes through workFinished and the signals fileLoaded
// or loadFailed.
bool ViewerWindow::openFile(const QString& path) {
    // Loading and CSV export share one job, m_work, m_workPath and the progress bar, so a second
    // start would mix up their state.
    if (busy()) {
        statusBar()->showMessage(tr("Wait for the work in progress, or cancel it."), 4000);
        return false;
    }
    // Shared by the window and the job: the job fills it in, and the window reads it after the
    // finished signal.
    auto result = std::make_shared<LoadedFile>();
    m_loading = result;
    m_work = Work::Load;
    m_workPath = path;
    // The function captures its own copy of the path and the shared result but not the window, so
    // the work touches no widget or member.
    m_job->start([path, result](const std::atomic<bool>& cancel, std::atomic<double>& progress) {
        *result = LoadFile(
            path, [&progress](double share) { progress = share; }, &cancel);
    });
    m_summary->setText(tr("Opening %1...").arg(QFileInfo(path).fileName()));
    m_progress->setValue(0);
    m_progress->show();
    m_cancel->show();
    updateActions();
    return true;
}

// Only asks the job to stop. Bar, button and actions are put back in workFinished, and the result
// carries the cancelled flag.
void ViewerWindow::cancelWork() {
    m_job->cancel();
}

// The one end point for both kinds of work; m_work tells which result to hand on.
void ViewerWindow::workFinished() {
    // The kind is copied and cleared before the handlers run. They emit signals, and a slot may
    // start new work, whose m_work must not be overwritten afterwards.
    const Work work = m_work;
    m_work = Work::None;
    m_progress->hide();
    m_cancel->hide();
    if (work == Work::Load) {
        // Moved into a local so the result outlives the handler even if a new load replaces
        // m_loading, and is released from here afterwards.
        const std::shared_ptr<LoadedFile> loaded = std::move(m_loading);
        loadFinished(*loaded);
    } else if (work == Work::Csv) {
        const std::shared_ptr<FileResult> result = std::move(m_exporting);
        csvFinished(*result, m_workPath);
    }
    updateActions();
}

// Ends in one of three ways: cancelled, failed or loaded. In the first two the document and its
// panes stay as they were.
void ViewerWindow::loadFinished(const LoadedFile& loaded) {
    if (loaded.cancelled) {
        m_summary->setText(tr("Opening %1 was cancelled.").arg(QFileInfo(loaded.path).fileName()));
        if (m_document->hasSession()) {
            m_summary->setText(
                m_summary->text() + QLatin1Char(' ') +
                tr("Still showing %1.").arg(QFileInfo(m_document->filePath()).fileName()));
        }
        emit loadFailed(m_summary->text());
        return;
    }
    if (!loaded.ok()) {
        m_summary->setText(tr("Could not open %1.").arg(QFileInfo(loaded.path).fileName()));
        // The box does not block, so loadFailed is emitted while it is still open.
        showMessage(tr("Cannot open the file"), loaded.error, true);
        emit loadFailed(loaded.error);
        return;
    }
    // Must come before addSession: it reads the panes of the session shown until now, and
    // sessionShown then rebuilds them for the new one.
    keepPanes();
    m_document->addSession(loaded.session, loaded.path);
    sessionShown();
    // Reached only after a successful load, so a file that failed or was cancelled does not enter
    // the recent list.
    addRecent(loaded.path);
    // A file read in part still counts as loaded: the user gets a notice and fileLoaded follows.
    if (!loaded.warning.isEmpty()) showMessage(tr("File read in part"), loaded.warning, false);
    emit fileLoaded(loaded.path);
}

// First half of a change of session, with sessionShown as the second and the change in the
// document between them. Without a session m_lastPanes keeps what the settings held.
void ViewerWindow::keepPanes() {
    // The panes of the session shown so far are what the next one shows.
    if (m_document->hasSession()) m_lastPanes = channels::ShownChannels(*m_plot);
    while (m_plot->paneCount() > 0) m_plot->removePane(m_plot->paneCount() - 1);
}

// Second half of a change of session: fills the window from the document's current session, which
// may be none after the last one was closed.
void ViewerWindow::sessionShown() {
    m_channels->setChannels(m_document->channels());
    showDefaultChannels();
    // Comes after the panes have been filled, so the range is set with their channels in place.
    m_plot->showAll();
    const session::Session* s = m_document->session();
    const QString path = m_document->filePath();
    setWindowFilePath(path);
    if (s == nullptr) {
        setWindowTitle(QStringLiteral("Ketra2 Viewer"));
        m_summary->setText(tr("Open a capture (Ctrl+O) or drop one on the window."));
    } else {
        setWindowTitle(tr("%1 - Ketra2 Viewer").arg(QFileInfo(path).fileName()));
        // The L in %L3 groups digits by the locale. A summary can read "run.k2cap: 1:02:05, 12,345
        // messages, 8 complete laps".
        m_summary->setText(tr("%1: %2, %L3 messages, %4 complete laps")
                               .arg(QFileInfo(path).fileName(), Duration(s->duration()))
                               .arg(s->stats().totalMessages)
                               .arg(s->laps().size()));
    }
    updateActions();
}

// Returns false for an index out of range. Choosing the current session again is a success that
// leaves panes and zoom alone.
bool ViewerWindow::chooseSession(int index) {
    if (index < 0 || index >= static_cast<int>(m_document->sessions().size())) return false;
    if (index == m_document->currentSession()) return true;
    keepPanes();
    m_document->chooseSession(index);
    sessionShown();
    return true;
}

bool ViewerWindow::closeSession(int index) {
    if (index < 0 || index >= static_cast<int>(m_document->sessions().size())) return false;
    // Closing a session in the background does not touch what is shown, so the panes need no
    // rebuilding.
    if (index != m_document->currentSession()) return m_document->closeSession(index);
    keepPanes();
    m_document->closeSession(index);
    // Shows whatever session the document now has as current, or the empty window if there is
    // none.
    sessionShown();
    return true;
}

// Rebuilds the remembered panes with those channels that have samples in this session, and falls
// back to a single channel if none of them do.
void ViewerWindow::showDefaultChannels() {
    for (const QStringList& ids : m_lastPanes) {
        // A pane opens with its first usable channel, so one without any leaves no empty pane
        // behind. With remembered panes {a, b} and {c} and no samples for a, b opens pane 0 and c
        // pane 1.
        int pane = -1;
        for (const QString& id : ids) {
            const channels::ChannelSpec* spec = m_document->channel(id);
            if (spec == nullptr || spec->samples == 0) continue;
            pane = channels::ShowChannel(*m_plot, *spec, pane < 0 ? m_plot->paneCount() : pane);
        }
    }
    if (m_plot->paneCount() > 0) return;
    // Nothing remembered: the speed, else the first channel with values.
    const channels::ChannelSpec* first =
        m_document->channel(channels::QuantityId(live::Quantity::Speed));
    if (first == nullptr || first->samples == 0) {
        // Cleared first, so that a speed channel without samples is not shown when the search
        // finds nothing either.
        first = nullptr;
        for (const channels::ChannelSpec& spec : m_document->channels()) {
            if (spec.samples > 0) {
                first = &spec;
                break;
            }
        }
    }
    if (first != nullptr) channels::ShowChannel(*m_plot, *first, 0);
}

// A negative pane asks for a new one at the end. Returns false if the session lacks the channel or
// it has no samples.
bool ViewerWindow::showChannel(const QString& id, int pane) {
    const channels::ChannelSpec* spec = m_document->channel(id);
    if (spec == nullptr || spec->samples == 0) {
        // The user may just have ticked the channel in the list; this takes the tick back, since
        // no pane shows it.
        syncChannelTicks();
        return false;
    }
    const bool first = m_plot->paneCount() == 0;
    channels::ShowChannel(*m_plot, *spec, pane < 0 ? m_plot->paneCount() : pane);
    // Only the first pane sets the range to the whole session; later channels keep the zoom the
    // user has chosen.
    if (first) m_plot->showAll();
    return true;
}

void ViewerWindow::hideChannel(const QString& id) {
    channels::HideChannel(*m_plot, id);
}

// The plot decides: a channel is ticked exactly when some pane holds it, however it got there.
void ViewerWindow::syncChannelTicks() {
    for (const channels::ChannelSpec& spec : m_document->channels()) {
        m_channels->setChecked(spec.id, channels::PaneOfChannel(*m_plot, spec.id) >= 0);
    }
}

// Call after a change to the work, the session, the panes or the recent files. Opening and CSV
// export need the job to be free; plot export does not use it and stays possible during work.
void ViewerWindow::updateActions() {
    const bool idle = !busy();
    const bool loaded = m_document->hasSession();
    m_openAction->setEnabled(idle);
    m_recentMenu->setEnabled(idle && !m_recent.isEmpty());
    m_exportCsvAction->setEnabled(idle && loaded);
    m_exportPlotAction->setEnabled(loaded && m_plot->paneCount() > 0);
}

void ViewerWindow::openDialog() {
    const QString folder = QSettings().value(kLastFolderKey).toString();
    const QString path = QFileDialog::getOpenFileName(this, tr("Open"), folder, kCaptureFilter);
    if (!path.isEmpty()) openFile(path);
}

// ---- exporting ----

bool ViewerWindow::exportCsv(const QString& path, const CsvRequest& request,
                             bool shownChannelsOnly) {
    // As with openFile, the return value tells whether writing has started; the outcome comes with
    // exportFinished.
    if (busy() || !m_document->hasSession()) return false;
    // The math columns are taken from the finished evaluation, so an export during it would have
    // to go without them.
    if (m_math->evaluating()) {
        statusBar()->showMessage(tr("Wait for the math channels to be evaluated."), 4000);
        return false;
    }
    session::WideOptions options;
    options.rate = request.rate;
    options.range = CsvRange(*m_document->session(), request);
    // Columns left unset mean no selection, which differs from a set but empty list.
    if (shownChannelsOnly) {
        options.columns.emplace();  // none when only the display unit's channels are shown
        // Going through the quantities rather than the panes gives the columns a fixed order,
        // whatever the layout of the plot.
        for (const live::QuantityInfo& info : live::Quantities()) {
            if (channels::PaneOfChannel(*m_plot, channels::QuantityId(info.quantity)) >= 0) {
                options.columns->push_back(info.quantity);
            }
        }
    }
    // The display unit's channels after the others; the job keeps their values alive.
    std::shared_ptr<const engineering::EvaluatedSet> evaluated = m_engineering->evaluated();
    if (evaluated) {
        QStringList shown;
        // The panes are flattened into one list of ids, as it does not matter here which pane
        // shows a channel.
        for (const QStringList& ids : channels::ShownChannels(*m_plot)) shown << ids;
        // A null pointer in place of the list means that the columns are not limited to shown
        // channels.
        options.extraColumns = EngineeringColumns(*evaluated, shownChannelsOnly ? &shown : nullptr);
    }
    std::shared_ptr<const mathchannels::Evaluation> math = m_math->evaluated();
    if (math) {
        QStringList shown;
        for (const QStringList& ids : channels::ShownChannels(*m_plot)) shown << ids;
        // Appended, so the math columns come after those of the display unit.
        std::ranges::move(MathColumns(*math, shownChannelsOnly ? &shown : nullptr),
                          std::back_inserter(options.extraColumns));
    }
    auto result = std::make_shared<FileResult>();
    m_exporting = result;
    m_work = Work::Csv;
    m_workPath = path;
    // The shared session and both evaluations are captured so they outlive a session closed or a
    // set replaced during writing. The lambda is mutable because it completes its own copy of the
    // options and lets go of the evaluations.
    m_job->start([session = m_document->sharedSession(), evaluated, math, options, path, result](
                     const std::atomic<bool>& cancel, std::atomic<double>& progress) mutable {
        // The cancel flag and the progress value belong to the job, so they can be filled in only
        // once it runs.
        options.cancel = &cancel;
        options.progress = [&progress](double share) { progress = share; };
        *result = WriteWideCsvFile(*session, options, path);
        evaluated.reset();  // the extra columns point into it until here
        math.reset();
    });
    m_summary->setText(tr("Writing %1...").arg(QFileInfo(path).fileName()));
    m_progress->setValue(0);
    m_progress->show();
    m_cancel->show();
    updateActions();
    return true;
}

// A cancelled export is reported in the status bar alone, a failed one with a message box as well.
// Each outcome emits exportFinished.
void ViewerWindow::csvFinished(const FileResult& result, const QString& path) {
    QString message;
    if (result.cancelled) {
        message = tr("Export cancelled; %1 was not written.").arg(QFileInfo(path).fileName());
    } else if (!result.ok) {
        message = result.error;
        showMessage(tr("Cannot export"), message, true);
    } else {
        message = tr("Wrote %L1 rows to %2.").arg(result.rows).arg(path);
    }
    m_summary->setText(message);
    emit exportFinished(result.ok, message);
}

// Finds the plot to export: the current tab itself, else a plot anywhere inside it, else the main
// plot. The search in depth is needed because the main plot sits within a scroll area in its tab.
plot::PlotView* ViewerWindow::shownPlot() const {
    QWidget* tab = m_tabs->currentWidget();
    if (auto* view = qobject_cast<plot::PlotView*>(tab)) return view;
    if (tab != nullptr) {
        if (auto* view = tab->findChild<plot::PlotView*>()) return view;
    }
    return m_plot;
}

// Writes the picture directly, without the background job, so the result is known on return. The
// suffix picks the format: ".svg" in either case gives SVG, anything else PNG.
bool ViewerWindow::exportPlot(const QString& path, QSize size) {
    const bool svg = path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
    const plot::PlotView& view = *shownPlot();
    const plot::ExportResult result =
        svg ? plot::ExportSvg(view, path, size) : plot::ExportPng(view, path, size);
    const QString message = result.ok ? tr("Wrote %1.").arg(path) : result.error;
    m_summary->setText(message);
    if (!result.ok) showMessage(tr("Cannot export"), message, true);
    emit exportFinished(result.ok, message);
    return result.ok;
}

void ViewerWindow::exportCsvDialog() {
    if (!m_document->hasSession()) return;
    // The dialog gets the visible time range and whether there are panes, so its choices can refer
    // to what is on screen.
    CsvExportDialog dialog(*m_document->session(), m_plot->viewStart(), m_plot->viewEnd(),
                           m_plot->paneCount() > 0, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const QFileInfo source(m_document->filePath());
    // Suggests a name beside the capture. completeBaseName cuts just the last suffix, so
    // "run.1.k2cap" becomes "run.1.csv".
    const QString suggested =
        source.absoluteDir().filePath(source.completeBaseName() + QStringLiteral(".csv"));
    QString filter;
    const QString path = QFileDialog::getSaveFileName(this, tr("Export CSV"), suggested,
                                                      tr("CSV tables (*.csv)"), &filter);
    if (!path.isEmpty()) {
        // The chosen filter is passed along so that a name typed without a suffix can be given
        // one.
        exportCsv(plot::FileNameWithFilterSuffix(path, filter), dialog.request(),
                  dialog.shownChannelsOnly());
    }
}

void ViewerWindow::exportPlotDialog() {
    const QFileInfo source(m_document->filePath());
    const QString suggested =
        source.absoluteDir().filePath(source.completeBaseName() + QStringLiteral(".png"));
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export Plot"), suggested, tr("PNG image (*.png);;SVG drawing (*.svg)"), &filter);
    if (!path.isEmpty()) exportPlot(plot::PictureFileName(path, filter));
}

// ---- panes ----

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_plot && event->type() == QEvent::MouseButtonPress) {
        m_currentPane = m_plot->paneAt(static_cast<QMouseEvent*>(event)->position().toPoint().y());
    }
    return QMainWindow::eventFilter(watched, event);
}

// Does nothing if no pane was clicked or the move would leave the plot: from pane 0 a step of -1
// gives -1 and is refused.
void ViewerWindow::moveCurrentPane(int by) {
    const int from = m_currentPane;
    const int to = from + by;
    if (from < 0 || from >= m_plot->paneCount() || to < 0 || to >= m_plot->paneCount()) return;
    m_plot->movePane(from, to);
    // The choice follows the moved pane, so repeating the shortcut carries the same pane on, from
    // 2 to 1 to 0.
    m_currentPane = to;
}

void ViewerWindow::removeCurrentPane() {
    if (m_currentPane < 0 || m_currentPane >= m_plot->paneCount()) return;
    m_plot->removePane(m_currentPane);
    // The next pane takes over the removed index; forgetting the choice keeps a repeated shortcut
    // from removing that one too.
    m_currentPane = -1;
}

// ---- the rest ----

int ViewerWindow::addViewTab(QWidget* view, const QString& title) {
    return m_tabs->addTab(view, title);
}

bool ViewerWindow::isShownTab(const QWidget* view) const {
    return m_tabs->currentWidget() == view;
}

// Inserting before the fixed separator keeps the order of the calls: a later group lands after an
// earlier one.
void ViewerWindow::addFileActions(const QList<QAction*>& actions) {
    m_fileMenu->insertActions(m_fileActionsEnd, actions);
}

// Gives the dock an entry in the View menu, so a closed one can be brought back.
void ViewerWindow::addViewDock(QDockWidget* dock, Qt::DockWidgetArea area) {
    addDockWidget(area, dock);
    m_viewMenu->addAction(dock->toggleViewAction());
}

void ViewerWindow::showMessage(const QString& title, const QString& text, bool warning) {
    // Window-modal and not waited for, so that a drop or a test goes on.
    auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, title,
                                text, QMessageBox::Ok, this);
    // Nothing holds the box after open returns, so it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ViewerWindow::about() {
    QMessageBox::about(
        this, tr("About Ketra2 Viewer"),
        tr("<b>Ketra2 Viewer</b> %1<br>Shows captures and raw streams of the data acquisition "
           "unit: channels against time, the values under a cursor, and the session as CSV, "
           "PNG or SVG.<br><br>Wheel: zoom. Drag: pan. Shift+drag: zoom to a range. Click: "
           "cursor. Home: show all.")
            .arg(QStringLiteral(DASHTOOLS_VERSION)));
}

// Stops running work first, then saves while the document and the panes are still there to be
// read.
void ViewerWindow::closeEvent(QCloseEvent* event) {
    m_job->cancel();
    saveSettings();
    event->accept();
}

// Qt delivers a drop only if the drag was accepted here, so drags without a local file are turned
// away early.
void ViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFileOf(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent* event) {
    const QString path = LocalFileOf(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    // While work is in progress openFile refuses the file and says so in the status bar.
    openFile(path);
}

}  // namespace viewer
