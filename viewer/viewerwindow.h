// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ketra2Viewer's main window: the channel list on the left, the plot panes in the middle (the
// first tab of a tab area that takes further views), the cursor readout on the right, a menu
// bar and a status bar with the progress of a load or export. Everything shown comes from one
// SessionDocument.

#include <QMainWindow>
#include <QSize>
#include <QStringList>

#include <memory>

#include "viewer/exports.h"
#include "viewer/loader.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class QToolButton;

namespace channels {
class ChannelList;
}
namespace plot {
class PlotView;
}

namespace viewer {

class BackgroundJob;
class EngineeringViews;
class MathViews;
class ReadoutPanel;
class SessionDocument;

class ViewerWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int kMaxRecentFiles = 8;

    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Decodes `path` off the GUI thread; the session shown so far stays until it succeeds.
    // False (nothing started) while a load or an export runs.
    bool openFile(const QString& path);
    // Shows another open session (the document's list) or closes one, the plots' panes carried
    // over to the session shown; false when there is no such session.
    bool chooseSession(int index);
    bool closeSession(int index);
    // Writes the wide table off the GUI thread; false while other work runs.
    bool exportCsv(const QString& path, const CsvRequest& request, bool shownChannelsOnly);
    // The panes of the tab shown (the time plots, or the lap overlay's) as a PNG or an SVG (by
    // the file's suffix), `size` pixels (empty: as on screen).
    bool exportPlot(const QString& path, QSize size = {});
    [[nodiscard]] plot::PlotView* shownPlot() const;
    // Stops the load or export that runs.
    void cancelWork();
    [[nodiscard]] bool busy() const;

    [[nodiscard]] SessionDocument& document() { return *m_document; }
    [[nodiscard]] const SessionDocument& document() const { return *m_document; }
    [[nodiscard]] plot::PlotView* plotView() const { return m_plot; }
    [[nodiscard]] channels::ChannelList* channelList() const { return m_channels; }
    [[nodiscard]] ReadoutPanel* readoutPanel() const { return m_readout; }
    // The display unit's channels and their alarms.
    [[nodiscard]] EngineeringViews* engineering() const { return m_engineering; }
    // Math channels, and the XY plot and histogram tabs over all channels.
    [[nodiscard]] MathViews* mathViews() const { return m_math; }
    [[nodiscard]] QStringList recentFiles() const { return m_recent; }
    // The channel ids of each pane of the file shown before, put back when a file is opened.
    [[nodiscard]] const std::vector<QStringList>& rememberedPanes() const { return m_lastPanes; }

    // Room for more views of the same document: a tab beside the plots, or a dock.
    int addViewTab(QWidget* view, const QString& title);
    // Whether `view` is the tab on top (shownTabChanged() follows each change): a view that
    // costs work to fill waits until it is.
    [[nodiscard]] bool isShownTab(const QWidget* view) const;
    void addViewDock(QDockWidget* dock, Qt::DockWidgetArea area = Qt::RightDockWidgetArea);
    // More exports in the File menu, after the window's own.
    void addFileActions(const QList<QAction*>& actions);

    // Shows a channel on a pane (paneCount(): a new one) or takes it off the plots.
    bool showChannel(const QString& id, int pane = -1);
    void hideChannel(const QString& id);

  signals:
    void fileLoaded(const QString& path);     // its session is on screen
    void loadFailed(const QString& message);  // also shown to the user
    void exportFinished(bool ok, const QString& message);
    void shownTabChanged();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Work { None, Load, Csv };

    void buildMenus();
    void buildStatusBar();
    void restoreSettings();
    void saveSettings() const;
    void workFinished();
    void loadFinished(const LoadedFile& loaded);
    void csvFinished(const FileResult& result, const QString& path);
    void keepPanes();
    void sessionShown();
    void showDefaultChannels();
    void syncChannelTicks();
    void updateActions();
    void updateRecentMenu();
    void addRecent(const QString& path);
    void showMessage(const QString& title, const QString& text, bool warning);
    void openDialog();
    void exportCsvDialog();
    void exportPlotDialog();
    void about();
    void moveCurrentPane(int by);
    void removeCurrentPane();

    SessionDocument* m_document = nullptr;
    plot::PlotView* m_plot = nullptr;
    channels::ChannelList* m_channels = nullptr;
    ReadoutPanel* m_readout = nullptr;
    EngineeringViews* m_engineering = nullptr;
    MathViews* m_math = nullptr;
    QTabWidget* m_tabs = nullptr;
    QDockWidget* m_channelDock = nullptr;
    QDockWidget* m_readoutDock = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_recentMenu = nullptr;
    QMenu* m_fileMenu = nullptr;
    QAction* m_fileActionsEnd = nullptr;  // the separator above Quit
    QAction* m_openAction = nullptr;
    QAction* m_exportCsvAction = nullptr;
    QAction* m_exportPlotAction = nullptr;
    QLabel* m_summary = nullptr;
    QProgressBar* m_progress = nullptr;
    QToolButton* m_cancel = nullptr;
    BackgroundJob* m_job = nullptr;
    Work m_work = Work::None;
    std::shared_ptr<LoadedFile> m_loading;
    std::shared_ptr<FileResult> m_exporting;
    QString m_workPath;
    QStringList m_recent;
    std::vector<QStringList> m_lastPanes;  // channel ids per pane, restored on the next file
    int m_currentPane = -1;                // the pane last clicked
};

}  // namespace viewer
