// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records what the monitor reads into a capture file, as the bytes arrive. The file is flushed
// to the system at least every half second (also on a quiet line), so a recorder that is killed
// leaves a capture that reads back up to its last flush. The first write error (a full disk)
// stops the recording: the file keeps what was written before, and stopped() says why.

#include "session/capture.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdio>
#include <memory>

class QTimer;

namespace monitor {

// "ketra2-2026-12-16-051930.k2cap": the name the save dialog proposes for a recording started at
// `start` (local time).
[[nodiscard]] QString ProposedCaptureName(const QDateTime& start);

class Recorder : public QObject {
    Q_OBJECT
  public:
    static constexpr int kFlushCheckMs = 200;

    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;

    // Creates (or truncates) `path` and writes the capture's header. False with error() set
    // when the file cannot be opened or the header cannot be written, or when `path` names the
    // same file as `keep` (by any name: the file being replayed); nothing is recording then.
    bool start(const QString& path, const session::CaptureHeader& header,
               const QString& keep = QString());
    // Bytes just read from the line. Does nothing when not recording.
    void record(const QByteArray& bytes);
    // Flushes and closes; what was recorded stays. Emits stopped() with an empty reason.
    void stop();

    [[nodiscard]] bool recording() const { return m_writer != nullptr; }
    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] double elapsedSeconds() const;
    [[nodiscard]] std::uint64_t fileBytes() const;
    // Why the last recording stopped by itself; empty when it did not.
    [[nodiscard]] const QString& error() const { return m_error; }

  signals:
    // The recording ended: `reason` is empty after stop(), else the write error that ended it.
    void stopped(const QString& reason);

  private:
    void flushIfDue();
    void fail(const std::string& why);
    void close();

    QString m_path;
    QString m_error;
    std::FILE* m_file = nullptr;
    std::unique_ptr<session::FileSink> m_sink;
    std::unique_ptr<session::CaptureWriter> m_writer;
    std::uint64_t m_lastFileBytes = 0;  // of the recording that ended
    QElapsedTimer m_elapsed;
    double m_lastElapsed = 0.0;
    QTimer* m_flushTimer = nullptr;
};

}  // namespace monitor
