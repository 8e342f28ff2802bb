// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the monitor window gains around its own area: the status line under it, with buttons for
// recording, the live plot and a list of the keyboard shortcuts (Help), recording (also the
// context menu's "Start Recording..." / "Stop Recording", Ctrl+R, or a path given at start) and
// the link figures the status line shows. The window itself only hands over every byte it reads.

#include "live_ui/recorder.h"
#include "live_ui/statusline.h"

#include <QElapsedTimer>
#include <QObject>

class QAction;
class QHBoxLayout;
class QTimer;

namespace monitor {

class MonitorDisplay;

class SessionControls : public QObject {
    Q_OBJECT
  public:
    static constexpr int kStatusIntervalMs = 250;  // the line is rewritten 4 times a second

    // Adds the status line, the context menu and the shortcut to `window`, which owns the result.
    explicit SessionControls(MonitorDisplay* window);

    // Starts recording into `path`; on failure the status line says why and false is returned.
    // A recording never replaces the replayed file or the configuration file (setConfigPath).
    bool startRecording(const QString& path);
    // The display unit's configuration file the program reads (empty: none).
    void setConfigPath(const QString& path) { m_configPath = path; }
    // Adds a button for `action` to the status line, before the Help button, and lists the
    // action's shortcut under Help.
    void addButton(QAction* action);
    // "Keyboard Shortcuts" under Help: every action of the window with a shortcut, and F1.
    [[nodiscard]] QString shortcutList() const;
    void stopRecording();
    // Ctrl+R: asks for a file (proposing a name with the date and time) and starts, or stops.
    void toggleRecording();

    [[nodiscard]] const Recorder& recorder() const { return *m_recorder; }
    [[nodiscard]] Recorder& recorder() { return *m_recorder; }
    [[nodiscard]] const LinkMeter& meter() const { return m_meter; }
    [[nodiscard]] StatusFacts facts() const;
    // Rewrites the status line now (the timer does it kStatusIntervalMs apart).
    void updateStatus();
    [[nodiscard]] StatusLine* statusLine() const { return m_line; }
    [[nodiscard]] QAction* recordAction() const { return m_recordAction; }
    [[nodiscard]] QAction* shortcutsAction() const { return m_shortcutsAction; }

    // Folder in which the save dialog proposes its name (default: the working folder).
    void setRecordingFolder(const QString& folder) { m_folder = folder; }

  private:
    void onBytes(const QByteArray& bytes);
    void onRecordingStopped(const QString& reason);
    [[nodiscard]] double now() const;

    void showShortcuts();

    MonitorDisplay* m_window;
    Recorder* m_recorder = nullptr;
    StatusLine* m_line = nullptr;
    QHBoxLayout* m_buttons = nullptr;  // beside the status line
    QAction* m_shortcutsAction = nullptr;
    QString m_configPath;
    QTimer* m_statusTimer = nullptr;
    QAction* m_recordAction = nullptr;
    LinkMeter m_meter;
    QElapsedTimer m_clock;
    QString m_folder;
};

}  // namespace monitor
