// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/recorder.h"

#include <QFile>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace monitor {

// Copies the bytes handed to record() into a capture file, through a writer on top of a sink on
// top of a stdio file. start() opens these and a repeating timer, which flushes and syncs so that
// data reaches the disk on a quiet line too. The existence of the writer is what counts as
// recording, and close() ends it. A write error goes through fail() and a requested end through
// stop(); both close before they emit stopped(), so a listener already sees the final size and
// duration.
QString ProposedCaptureName(const QDateTime& start) {
    return QStringLiteral("ketra2-%1%2")
        .arg(start.toString(QStringLiteral("yyyy-MM-dd-HHmmss")),
             QString::fromLatin1(session::kCaptureExtension));
}

namespace {

// Whether `a` and `b` name one existing file (through links too).
bool sameFile(const QString& a, const QString& b) {
    // stat() follows links, and device plus inode identify a file, so two spellings of one path
    // match. A path that does not exist makes stat() fail and counts as different.
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

Recorder::Recorder(QObject* parent) : QObject(parent) {
    m_flushTimer = new QTimer(this);
    m_flushTimer->setInterval(kFlushCheckMs);
    connect(m_flushTimer, &QTimer::timeout, this, &Recorder::flushIfDue);
}

// Closes without a sync and without stopped(); call stop() first where either matters.
Recorder::~Recorder() {
    close();
}

bool Recorder::start(const QString& path, const session::CaptureHeader& header,
                     const QList<Input>& inputs) {
    // Done before m_path changes, so that an error while ending the old recording still names the
    // old file.
    if (recording()) stop();
    m_path = path;
    m_error.clear();
    m_lastFileBytes = 0;
    m_syncs = 0;
    // Checked before fopen(), whose "wb" mode would empty the input at once.
    for (const Input& input : inputs) {
        if (!input.path.isEmpty() && sameFile(path, input.path)) {
            m_error = QStringLiteral("cannot write \"%1\": it is %2").arg(path, input.what);
            return false;
        }
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    // Asked before fopen() creates the file; afterwards a new file and an old one look alike.
    const bool existed = ::stat(name.constData(), &before) == 0;
    m_file = std::fopen(name.constData(), "wb");
    if (m_file == nullptr) {
        m_error = QStringLiteral("cannot write \"%1\": %2")
                      .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_sink = std::make_unique<session::FileSink>(m_file);
    m_writer = std::make_unique<session::CaptureWriter>(*m_sink);
    m_elapsed.start();
    if (!m_writer->start(header)) {
        // The reason is fetched before close(), which destroys the sink and the writer that hold
        // it.
        m_error = QStringLiteral("cannot write \"%1\": %2")
                      .arg(path, QString::fromStdString(sinkError()));
        close();
        // Not even the header: no empty capture is left where there was no file.
        struct stat after {};
        // Only a regular file that this call created is removed; a device, a FIFO or a file that
        // was there before stays.
        if (!existed && ::stat(name.constData(), &after) == 0 && S_ISREG(after.st_mode)) {
            ::unlink(name.constData());
        }
        return false;
    }
    m_sinceSync.start();
    m_flushTimer->start();
    return true;
}

std::string Recorder::sinkError() const {
    // The sink's reason alone: the message names the file and says "cannot write" once.
    const std::string reason = m_sink ? m_sink->errorText() : std::string();
    return reason.empty() && m_writer ? m_writer->error() : reason;
}

bool Recorder::sync() {
    if (!recording()) return false;
    // Flushing comes first: fsync() covers only what has left the program's own buffers.
    if (!m_writer->flush()) {
        fail(sinkError());
        return false;
    }
    if (::fsync(::fileno(m_file)) != 0 && errno != EINVAL && errno != EROFS) {
        // EINVAL, EROFS: a device or FIFO that keeps nothing to sync.
        fail(std::strerror(errno));
        return false;
    }
    ++m_syncs;
    m_sinceSync.restart();
    return true;
}

void Recorder::record(const QByteArray& bytes) {
    if (!recording() || bytes.isEmpty()) return;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // A read longer than a record holds is split (a replay can hand over much at once).
    for (qsizetype done = 0; done < bytes.size();) {
        // With a limit of L bytes, a read of 2L + 5 becomes records of L, L and 5 bytes.
        const auto count = std::min<qsizetype>(bytes.size() - done,
                                               static_cast<qsizetype>(session::kMaxRecordBytes));
        if (!m_writer->append(session::ByteSpan(data + done, static_cast<std::size_t>(count)))) {
            // fail() has destroyed the writer, so the loop must not go on.
            fail(sinkError());
            return;
        }
        done += count;
    }
}

void Recorder::flushIfDue() {
    if (!recording()) return;
    if (!m_writer->flushIfDue()) {
        // The sync is checked only on this timer, so it runs at the first tick on which the
        // interval has passed; an interval of 0 turns it off here.
        fail(sinkError());
    } else if (m_syncIntervalMs > 0 && m_sinceSync.elapsed() >= m_syncIntervalMs) {
        sync();
    }
}

void Recorder::stop() {
    if (!recording() || !sync()) return;  // a failed sync has stopped it with the reason
    close();
    emit stopped(QString());
}

void Recorder::fail(const std::string& why) {
    m_error = QStringLiteral("cannot write \"%1\": %2").arg(m_path, QString::fromStdString(why));
    close();
    emit stopped(m_error);
}

void Recorder::close() {
    m_flushTimer->stop();
    // Both figures are saved while the writer exists: elapsedSeconds() returns the old
    // m_lastElapsed once it is gone.
    if (m_writer) {
        m_lastFileBytes = m_writer->bytesWritten();
        m_lastElapsed = elapsedSeconds();
    }
    // Released from the top down: the writer refers to the sink, and the sink to the file.
    m_writer.reset();
    m_sink.reset();
    if (m_file != nullptr) std::fclose(m_file);  // what is buffered after a failure is dropped
    m_file = nullptr;
}

double Recorder::elapsedSeconds() const {
    if (!recording()) return m_lastElapsed;
    return static_cast<double>(m_elapsed.elapsed()) / 1000.0;
}

std::uint64_t Recorder::fileBytes() const {
    return recording() ? m_writer->bytesWritten() : m_lastFileBytes;
}

}  // namespace monitor
