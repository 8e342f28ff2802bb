// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's serial port as its refresh ticks read it, with the policy of reading it: when the
// bytes are taken from the system (at the ticks, by the port's read notifier, or by a reader
// thread), how a device that goes away is noticed, and reopening it once a second until it is
// back. The window only asks what waits, reads it at its ticks and calls settle() after each.

#include "live_ui/bytesource.h"
#include "live_ui/portreader.h"

#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace monitor {

class PortSource final : public QObject, public ByteSource {
    Q_OBJECT
  public:
    static constexpr int kReconnectIntervalMs = 1000;

    // `ticks` is the timer whose ticks read this source: while it is stopped, the port's read
    // notifier watches the line, so that a hang-up is still seen.
    explicit PortSource(const QTimer& ticks, QObject* parent = nullptr);
    ~PortSource() override;

    // Opens `devicePath` at `bitsPerSecond`, no parity, 8 data bits, 1 stop bit, for reading.
    // False with error() set ("/dev/ttyUSB9: No such file or directory") when the path is empty,
    // the speed is refused or the device cannot be opened.
    bool open(const QString& devicePath, int bitsPerSecond);
    // One attempt to reopen a device that went away; true once it is open again.
    bool tryReconnect();
    // Stops reading for good: the reader stops, the port closes, no reconnection is tried.
    void close();
    // Every byte received and not yet read, the reader's too; the reader is stopped first.
    QByteArray takeRest();

    [[nodiscard]] qint64 bytesAvailable() override;
    QByteArray readAll() override;
    // After a tick has read (or found too few bytes): a device found gone is handled (lost()),
    // and the readers of the line are set again for the time until the next tick.
    void settle() override;

    // While on, the port is read as bytes arrive (the values are still drawn at the ticks), so
    // that a device pulled out takes no byte with it: the system discards what it still holds
    // for a device that goes away. Off (the default), the bytes wait in the system between two
    // ticks and the program does not wake for the line between them. A recording turns it on.
    void setReadsAsBytesArrive(bool on);
    [[nodiscard]] bool readsAsBytesArrive() const { return m_readsAsBytesArrive; }
    // Who reads the bytes as they arrive: a thread of its own, which does not wake the event
    // loop (on, the default where the system allows it), or the port's read notifier in the
    // event loop (off). A hang-up seen by the thread is handled as the port's would be.
    void setReadsOnThread(bool on);
    [[nodiscard]] bool readsOnThread() const { return m_readsOnThread; }

    // Open and not lost.
    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] const QString& devicePath() const { return m_devicePath; }
    [[nodiscard]] int bitsPerSecond() const { return m_bitsPerSecond; }  // 0 before open()
    // Why the last open() failed: the device and the system's reason.
    [[nodiscard]] const QString& error() const { return m_error; }

  signals:
    // The device went away. `rest` holds the bytes it brought since the last read; the port is
    // closed and is reopened once a second from now on.
    void lost(const QByteArray& rest);
    // The device is open again after lost().
    void reconnected();

  private:
    void onPortError(QSerialPort::SerialPortError error);
    void onReaderHangUp();
    void lose();
    // The port's own read notifier (a child of the port while it is open, null when not found)
    // would wake the event loop for every chunk the line delivers, a few hundred times a second.
    // It is armed while bytes are read as they arrive, and otherwise only while no tick runs
    // (the ticks' timer stopped): then it is disarmed by the first bytes that arrive, so that a
    // hang-up is still seen. While the ticks run, each tick asks the system what waits, and a
    // hang-up is seen by the next tick. While bytes are read as they arrive on the reader thread,
    // the notifier stays disarmed: the device has one reader at a time.
    void findReadNotifier();
    void settleReadNotifier();

    const QTimer& m_ticks;
    ReaderPort* m_port = nullptr;  // MSComm1
    QPointer<QSocketNotifier> m_readNotifier;
    QTimer* m_reconnect = nullptr;  // once a second while the device is away
    QString m_devicePath;
    QString m_error;
    int m_bitsPerSecond = 0;
    bool m_connected = false;
    bool m_lost = false;  // a question to the system failed: the device has gone away
    bool m_readsAsBytesArrive = false;
    bool m_readsOnThread = PortReader::supported();
};

}  // namespace monitor
