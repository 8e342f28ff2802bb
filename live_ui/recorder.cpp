// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/recorder.h"

#include <QFile>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace monitor {

QString ProposedCaptureName(const QDateTime& start) {
    return QStringLiteral("ketra2-%1%2")
        .arg(start.toString(QStringLiteral("yyyy-MM-dd-HHmmss")),
             QString::fromLatin1(session::kCaptureExtension));
}

namespace {

// Whether `a` and `b` name one existing file (through links too).
bool sameFile(const QString& a, const QString& b) {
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

Recorder::~Recorder() {
    close();
}

bool Recorder::start(const QString& path, const session::CaptureHeader& header,
                     const QString& keep) {
    if (recording()) stop();
    m_path = path;
    m_error.clear();
    m_lastFileBytes = 0;
    if (!keep.isEmpty() && sameFile(path, keep)) {
        m_error = QStringLiteral("cannot write \"%1\": it is the file being replayed").arg(path);
        return false;
    }
    m_file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (m_file == nullptr) {
        m_error = QStringLiteral("cannot write \"%1\": %2")
                      .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_sink = std::make_unique<session::FileSink>(m_file);
    m_writer = std::make_unique<session::CaptureWriter>(*m_sink);
    m_elapsed.start();
    if (!m_writer->start(header)) {
        m_error = QStringLiteral("cannot write \"%1\": %2")
                      .arg(path, QString::fromStdString(m_writer->error()));
        close();
        return false;
    }
    m_flushTimer->start();
    return true;
}

void Recorder::record(const QByteArray& bytes) {
    if (!recording() || bytes.isEmpty()) return;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // A read longer than a record holds is split (a replay can hand over much at once).
    for (qsizetype done = 0; done < bytes.size();) {
        const auto count = std::min<qsizetype>(bytes.size() - done,
                                               static_cast<qsizetype>(session::kMaxRecordBytes));
        if (!m_writer->append(session::ByteSpan(data + done, static_cast<std::size_t>(count)))) {
            fail(m_writer->error());
            return;
        }
        done += count;
    }
}

void Recorder::flushIfDue() {
    if (recording() && !m_writer->flushIfDue()) fail(m_writer->error());
}

void Recorder::stop() {
    if (!recording()) return;
    const bool flushed = m_writer->flush();
    if (!flushed) {
        fail(m_writer->error());
        return;
    }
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
    if (m_writer) {
        m_lastFileBytes = m_writer->bytesWritten();
        m_lastElapsed = elapsedSeconds();
    }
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
