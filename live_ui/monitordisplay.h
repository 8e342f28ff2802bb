// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MonitorDisplay, the live monitor's working window: opens the port chosen in the port dialog,
// polls it on a timer, and shows the decoded values. The values themselves are kept by
// MonitorModel; this window reads the port, feeds the model and writes the labels.

#include "live/port/serialportmap.h"
#include "live_ui/bytesource.h"
#include "monitor/monitormodel.h"
#include "live_ui/portreader.h"

#include <QPointer>
#include <QSerialPort>
#include <QWidget>

#include <array>
#include <memory>

class QPushButton;
class QRadioButton;
class QSocketNotifier;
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
    static constexpr int kReconnectIntervalMs = 1000;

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
    // all, routes every message found and rewrites the sixteen value labels. The bytes are read
    // here, not as they arrive: between two ticks the event loop does not wake for the line
    // (see settleReadNotifier()).
    void refreshTick();
    void ScreenUpdateOption_Click(int index);  // 0: 20 ms, 1: 50 ms, 2: 200 ms
    void ResetGpsOriginBtn_Click();

    // While on, the port is read as bytes arrive (the values are still drawn at the ticks), so
    // that a device pulled out takes no byte with it: the system discards what it still holds
    // for a device that goes away. Off (the default), the bytes wait in the system between two
    // ticks and the program does not wake for the line between them. A recording turns it
    // on.
    void setReadsAsBytesArrive(bool on);
    [[nodiscard]] bool readsAsBytesArrive() const { return m_readsAsBytesArrive; }
    // Who reads the bytes as they arrive: a thread of its own, which does not wake the event
    // loop (on, the default where the system allows it), or the port's read notifier in the
    // event loop (off). A hang-up seen by the thread reaches the window as the port's would.
    void setReadsOnThread(bool on);
    [[nodiscard]] bool readsOnThread() const { return m_readsOnThread; }

    // While the device is away (unplugged adapter) the port is closed and reopened once a
    // second; this is one such attempt. Returns whether the port is open again.
    bool tryReconnect();

    [[nodiscard]] bool connected() const { return m_connected; }
    // Bytes received and not yet read by a tick (in the port's buffer or still in the system's).
    [[nodiscard]] qint64 bytesWaiting() const;
    // Every value the window shows, as numbers (what a recorder or a plot reads).
    [[nodiscard]] const MonitorModel& model() const { return m_model; }
    [[nodiscard]] QString devicePath() const { return m_devicePath; }
    [[nodiscard]] int bitsPerSecond() const { return m_bitsPerSecond; }  // 0 before Load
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
    void onPortError(QSerialPort::SerialPortError error);
    void deviceLost();
    void onReaderHangUp();
    // The port's own read notifier (a child of the port while it is open, null when not found)
    // would wake the event loop for every chunk the line delivers, a few hundred times a second.
    // It is armed while bytes are read as they arrive, and otherwise only while no tick runs
    // (Timer1 stopped): then it is disarmed by the first bytes that arrive, so that a hang-up is
    // still seen. While the ticks run, each tick asks the system what waits, and a hang-up is
    // seen by the next tick. While bytes are read as they arrive on the reader thread, the
    // notifier stays disarmed: the device has one reader at a time.
    void findReadNotifier();
    void settleReadNotifier();
    void endOfSource();
    void absorbAndShow(const QByteArray& bytes);
    // Draws the model: every slot label, and the analogue labels whose channel changed.
    void showModel(const TickChange& change);
    [[nodiscard]] bool filterOn() const;

    live::SerialPortMap m_ports;
    QString m_devicePath;
    MonitorModel m_model;
    bool m_connected = false;
    int m_bitsPerSecond = 0;
    std::unique_ptr<PortSource> m_portSource;
    std::unique_ptr<ReplaySource> m_replay;
    ByteSource* m_source = nullptr;  // what the ticks read: the port or the replay
    bool m_sourceEnded = false;
    bool m_readsAsBytesArrive = false;
    bool m_readsOnThread = PortReader::supported();

    ReaderPort* m_port = nullptr;  // MSComm1
    QPointer<QSocketNotifier> m_readNotifier;
    QTimer* m_timer = nullptr;      // Timer1
    QTimer* m_reconnect = nullptr;  // once a second while the device is away
    std::array<ValueLabel*, kSlotCount> m_dataOutputLbl{};  // only 8..23 exist
    std::array<ValueLabel*, kAnalogueCount> m_dataAnal{};
    std::array<QRadioButton*, 2> m_filterOption{};        // On, Off
    std::array<QRadioButton*, 3> m_screenUpdateOption{};  // Fast, Medium, Slow
    QPushButton* m_resetGpsOriginBtn = nullptr;
};

}  // namespace monitor
