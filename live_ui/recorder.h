// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records what the monitor reads into a capture file, as the bytes arrive. The file is flushed
// to the system at least every half second (also on a quiet line), so a recorder that is killed
// leaves a capture that reads back up to its last flush, and synced to the disk every
// kSyncIntervalMs and at stop, so that a machine that loses its power keeps what was synced.
// The first write error (a full disk, the file-size limit) stops the recording: the file keeps
// what was written before, and stopped() says why. A recording that cannot write even its
// header leaves no file behind.

#include "session/capture.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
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
    static constexpr int kSyncIntervalMs = 2000;

    // A file the program reads, which a recording must not replace, and what it is to the user
    // ("the file being replayed").
    struct Input {
        QString path;
        QString what;
    };

    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;

    // Creates (or truncates) `path` and writes the capture's header. False with error() set
    // when the file cannot be opened or the header cannot be written, or when `path` names the
    // same file as one of `inputs` (by any name); nothing is recording then.
    bool start(const QString& path, const session::CaptureHeader& header,
               const QList<Input>& inputs = {});
    // Bytes just read from the line. Does nothing when not recording.
    void record(const QByteArray& bytes);
    // Flushes, syncs and closes; what was recorded stays. Emits stopped() with an empty reason.
    void stop();
    // Hands what was written to the disk now (the timer does it kSyncIntervalMs apart).
    bool sync();
    // Syncs done since the recording started.
    [[nodiscard]] int syncs() const { return m_syncs; }
    // The interval of the syncs while recording; 0: only at stop (to measure what they cost).
    void setSyncIntervalMs(int ms) { m_syncIntervalMs = ms; }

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
    [[nodiscard]] std::string sinkError() const;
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
    QElapsedTimer m_sinceSync;
    int m_syncs = 0;
    int m_syncIntervalMs = kSyncIntervalMs;
};

}  // namespace monitor
