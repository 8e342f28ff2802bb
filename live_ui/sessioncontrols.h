// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the monitor window gains around its own area: the status line under it, recording (the
// context menu's "Start Recording..." / "Stop Recording", Ctrl+R, or a path given at start) and
// the link figures the status line shows. The window itself only hands over every byte it reads.

#include "live_ui/recorder.h"
#include "live_ui/statusline.h"

#include <QElapsedTimer>
#include <QObject>

class QAction;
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
    bool startRecording(const QString& path);
    void stopRecording();
    // Ctrl+R: asks for a file (proposing a name with the date and time) and starts, or stops.
    void toggleRecording();

    [[nodiscard]] const Recorder& recorder() const { return *m_recorder; }
    [[nodiscard]] const LinkMeter& meter() const { return m_meter; }
    [[nodiscard]] StatusFacts facts() const;
    // Rewrites the status line now (the timer does it kStatusIntervalMs apart).
    void updateStatus();
    [[nodiscard]] StatusLine* statusLine() const { return m_line; }
    [[nodiscard]] QAction* recordAction() const { return m_recordAction; }

    // Folder in which the save dialog proposes its name (default: the working folder).
    void setRecordingFolder(const QString& folder) { m_folder = folder; }

  private:
    void onBytes(const QByteArray& bytes);
    void onRecordingStopped(const QString& reason);
    [[nodiscard]] double now() const;

    MonitorDisplay* m_window;
    Recorder* m_recorder = nullptr;
    StatusLine* m_line = nullptr;
    QTimer* m_statusTimer = nullptr;
    QAction* m_recordAction = nullptr;
    LinkMeter m_meter;
    QElapsedTimer m_clock;
    QString m_folder;
};

}  // namespace monitor
