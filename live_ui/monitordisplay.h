// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MonitorDisplay, the live monitor's working window: opens the port chosen in the port dialog,
// reads it at the ticks of a timer, and shows the decoded values. The values themselves are kept
// by MonitorModel, the reading of the port by PortSource; this window ticks, feeds the model and
// writes the labels.

#include "live/port/serialportmap.h"
#include "live_ui/bytesource.h"
#include "live_ui/portsource.h"
#include "monitor/monitormodel.h"

#include <QWidget>

#include <array>
#include <memory>

class QPushButton;
class QRadioButton;
class QTimer;

namespace monitor {

class ValueLabel;

inline constexpr const char* kValueFontFamily = "MS Sans Serif";

// The family of the value labels: kValueFontFamily when `installed` has it (in any case),
// otherwise `systemFamily`.
[[nodiscard]] QString ValueFontFamily(const QStringList& installed, const QString& systemFamily);

class MonitorDisplay : public QWidget {
    Q_OBJECT
  public:
    explicit MonitorDisplay(live::SerialPortMap ports, QWidget* parent = nullptr);
    ~MonitorDisplay() override;

    // Load: shows the window and opens the port of SelectedPortNumber at SelectedPortSpeed,
    // no parity, 8 data bits, 1 stop bit. When the port cannot be opened (port number 0, a
    // refused speed, a port in use) shows the message box, closes the window and returns false.
    bool Load();
    // Load on a device given by its path (any device, numbered or not) and speed text.
    bool LoadPort(const QString& devicePath, const QString& speed);
    // Load without a port: the ticks read `source` instead, from now on, as they read the port.
    void Replay(std::unique_ptr<ReplaySource> source);
    // Puts `line` under the window's own area, as wide as the window, which grows by its height.
    void addStatusLine(QWidget* line, int height);

    // Timer1: one refresh tick. Toggles the caption; once at least 80 bytes wait, reads them
    // all, routes every message found and rewrites the sixteen value labels. How the bytes reach
    // the source between two ticks is the source's policy (PortSource).
    void refreshTick();
    void ScreenUpdateOption_Click(int index);  // 0: 20 ms, 1: 50 ms, 2: 200 ms
    void ResetGpsOriginBtn_Click();

    // Running, on a replay or on a port that is open (not lost).
    [[nodiscard]] bool connected() const;
    // Bytes received and not yet read by a tick (in the port's buffer or still in the system's).
    [[nodiscard]] qint64 bytesWaiting() const;
    // Every value the window shows, as numbers (what a recorder or a plot reads).
    [[nodiscard]] const MonitorModel& model() const { return m_model; }
    // The serial port, its device and the policy of reading it.
    [[nodiscard]] PortSource& port() { return *m_port; }
    [[nodiscard]] const PortSource& port() const { return *m_port; }
    // The replay the window plays; nullptr with a port.
    [[nodiscard]] const ReplaySource* replay() const { return m_replay.get(); }
    // The replayed file has been played to its end.
    [[nodiscard]] bool sourceEnded() const { return m_sourceEnded; }

    static const QString kCaption;              // "Ketra2 Live Monitor"
    static const QString kUpdatingCaption;      // "Ketra2 Live Monitor (Updating)"
    static const QString kNoConnectionCaption;  // "Ketra2 Live Monitor (No connection)"

  signals:
    // After each tick with data (and after the last bytes of a lost line) has been drawn:
    // model().state() holds the new values; `change` says which received a message.
    void valuesChanged(const monitor::TickChange& change);
    // Every byte read from the port (or the replay), in order, once drawn: what a recorder keeps.
    void bytesRead(const QByteArray& bytes);
    // A replay has played its last byte; the values stay.
    void replayEnded();
    // The device went away, after the bytes read before it (bytesRead): the stream that comes
    // when it is back does not continue this one.
    void lineBroken();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildWindow();
    void onLineLost(const QByteArray& rest);
    void endOfSource();
    void absorbAndShow(const QByteArray& bytes);
    // Draws the model: every slot label, and the analogue labels whose channel changed.
    void showModel(const TickChange& change);
    [[nodiscard]] bool filterOn() const;

    live::SerialPortMap m_ports;
    MonitorModel m_model;
    bool m_running = false;  // loaded (a port opened or a replay started) and not closed
    std::unique_ptr<ReplaySource> m_replay;
    ByteSource* m_source = nullptr;  // what the ticks read: the port or the replay
    bool m_sourceEnded = false;

    QTimer* m_timer = nullptr;                              // Timer1
    PortSource* m_port = nullptr;                           // holds MSComm1
    std::array<ValueLabel*, kSlotCount> m_dataOutputLbl{};  // only 8..23 exist
    std::array<ValueLabel*, kAnalogueCount> m_dataAnal{};
    std::array<QRadioButton*, 2> m_filterOption{};        // On, Off
    std::array<QRadioButton*, 3> m_screenUpdateOption{};  // Fast, Medium, Slow
    QPushButton* m_resetGpsOriginBtn = nullptr;
};

}  // namespace monitor
