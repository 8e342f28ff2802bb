// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a serial port as bytes arrive without waking the event loop for each piece: a thread
// of its own waits on the open device and keeps what it reads until the program takes it.

#include <QByteArray>
#include <QSerialPort>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace monitor {

// Reads an open device's file descriptor on a thread of its own and keeps the bytes, in order,
// until take(). Never reads once stop() has returned, so one other reader may follow it.
class PortReader {
  public:
    // Whether the system allows it; where it does not, start() refuses.
    [[nodiscard]] static bool supported();

    PortReader();
    ~PortReader();
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    // Starts reading `fd` (open, non-blocking as the port opened it). `onHangUp` is called once,
    // on the reading thread, when the device hangs up or fails; the thread ends then. False when
    // already started or not supported.
    bool start(int fd, std::function<void()> onHangUp);
    // Wakes the thread and waits for its end; the bytes read so far stay for take().
    void stop();
    // Between start() and stop(), even after a hang-up ended the thread.
    [[nodiscard]] bool started() const { return m_thread.joinable(); }
    // The device hung up or failed since the last start().
    [[nodiscard]] bool hungUp() const { return m_hungUp.load(); }

    [[nodiscard]] qint64 size() const;
    // Moves up to `maxSize` of the oldest bytes into `data`; returns how many.
    qint64 take(char* data, qint64 maxSize);
    void clear();

  private:
    void run(int fd, const std::function<void()>& onHangUp);

    std::thread m_thread;
    int m_wake[2] = {-1, -1};  // a pipe: a byte written to [1] ends the thread
    std::atomic<bool> m_hungUp{false};
    mutable std::mutex m_mutex;
    QByteArray m_bytes;  // guarded by m_mutex
};

// A serial port whose bytes may be read by a PortReader: while the reader runs, the port's own
// read notifier must stay disarmed. The port's buffer comes first, then the reader's, through
// bytesAvailable() and the reads, as if the port had read them all itself. Closing stops the
// reader and drops what it kept, as the port drops its buffer.
class ReaderPort final : public QSerialPort {
  public:
    using QSerialPort::QSerialPort;
    ~ReaderPort() override;

    // Starts the reader on the open port; `onHangUp` as for PortReader::start().
    bool startReader(std::function<void()> onHangUp);
    void stopReader();
    [[nodiscard]] bool readerStarted() const { return m_reader.started(); }
    [[nodiscard]] bool readerHungUp() const { return m_reader.hungUp(); }
    // The reader kept bytes not yet read: until they are, the port must not read newer ones
    // into its own buffer, which comes first.
    [[nodiscard]] bool readerHolds() const { return m_reader.size() > 0; }

    [[nodiscard]] qint64 bytesAvailable() const override;
    void close() override;

  protected:
    qint64 readData(char* data, qint64 maxSize) override;

  private:
    PortReader m_reader;
};

}  // namespace monitor
