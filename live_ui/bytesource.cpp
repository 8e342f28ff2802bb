// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/bytesource.h"

#include "fileio/fileio.h"
#include "live/messagetypes.h"
#include "live/scanner.h"
#include "session/timebase.h"

#include <QFileInfo>

#include <algorithm>

namespace monitor {

namespace {

constexpr qint64 kRawMarkBytes = 256;  // a raw file is released in steps of this many bytes

// Stream offsets of the time pulse's rising edges (the state before the stream counts as 0).
std::vector<std::uint64_t> pulseEdges(session::ByteSpan stream) {
    std::vector<std::uint64_t> edges;
    live::StreamScanner scanner;
    bool high = false;
    const auto onMessage = [&](const live::LiveMessage& message, std::uint64_t offset) {
        if (message.TypeCode != live::code(live::MessageType::TimePulse)) return;
        const bool now = message.Values[0] != 0.0;
        if (now && !high) edges.push_back(offset);
        high = now;
    };
    scanner.feed(stream, onMessage);
    scanner.finish(onMessage);
    return edges;
}

}  // namespace

std::unique_ptr<ReplaySource> ReplaySource::open(const QString& path, double speed,
                                                 QString& error) {
    const fileio::ReadResult file = fileio::ReadFileBounded(path.toStdString(), kMaxFileBytes);
    if (!file.ok()) {
        error = QString::fromStdString(file.message);
        return nullptr;
    }
    std::unique_ptr<ReplaySource> source =
        fromBytes(file.bytes(), QFileInfo(path).fileName(), speed, error);
    if (source) source->m_path = path;
    return source;
}

std::unique_ptr<ReplaySource> ReplaySource::fromBytes(session::ByteSpan file, const QString& name,
                                                      double speed, QString& error) {
    std::unique_ptr<ReplaySource> source(new ReplaySource);
    source->m_name = name;
    source->m_speed = speed > 0.0 ? speed : 1.0;
    session::CaptureParser parser;
    std::vector<std::int64_t> readMicros;
    std::vector<qint64> recordEnds;
    const auto onRecord = [&](std::int64_t micros, session::ByteSpan bytes) {
        source->m_stream.append(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<qsizetype>(bytes.size()));
        if (micros >= 0) {
            readMicros.push_back(micros);
            recordEnds.push_back(source->m_stream.size());
        }
    };
    parser.feed(file, onRecord);
    parser.finish();
    source->m_info = parser.info();
    if (!parser.good() && source->m_stream.isEmpty()) {
        error = QStringLiteral("cannot replay \"%1\": %2")
                    .arg(name, QString::fromStdString(parser.describe()));
        return nullptr;
    }
    if (parser.status() != session::ReadStatus::Ok) {
        source->m_warning =
            QStringLiteral("\"%1\": %2").arg(name, QString::fromStdString(parser.describe()));
    }

    std::vector<Mark>& marks = source->m_marks;
    if (source->m_info.format == session::CaptureFormat::Capture) {
        const std::int64_t first = readMicros.empty() ? 0 : readMicros.front();
        for (std::size_t i = 0; i < readMicros.size(); ++i) {
            marks.push_back({recordEnds[i], static_cast<double>(readMicros[i] - first) / 1e6});
        }
    } else {
        const auto stream =
            session::ByteSpan(reinterpret_cast<const std::uint8_t*>(source->m_stream.constData()),
                              static_cast<std::size_t>(source->m_stream.size()));
        const std::vector<std::uint64_t> edges = pulseEdges(stream);
        const session::TimeBase timeBase = session::MakeTimeBase(edges, {}, 0);
        const double first = timeBase.seconds(0);
        for (qint64 end = kRawMarkBytes; end - kRawMarkBytes < source->m_stream.size();
             end += kRawMarkBytes) {
            const qint64 clipped = std::min(end, source->m_stream.size());
            // Times never go back, whatever the time base does between edges.
            const double at =
                std::max(marks.empty() ? 0.0 : marks.back().seconds,
                         timeBase.seconds(static_cast<std::uint64_t>(clipped - 1)) - first);
            marks.push_back({clipped, at});
        }
    }
    return source;
}

void ReplaySource::start() {
    m_clock.start();
}

double ReplaySource::duration() const {
    return m_marks.empty() ? 0.0 : m_marks.back().seconds;
}

qint64 ReplaySource::releasedAt(double seconds) const {
    const auto after =
        std::upper_bound(m_marks.begin(), m_marks.end(), seconds,
                         [](double s, const Mark& mark) { return s < mark.seconds; });
    return after == m_marks.begin() ? 0 : std::prev(after)->end;
}

qint64 ReplaySource::released() const {
    if (!m_clock.isValid()) return 0;
    return releasedAt(static_cast<double>(m_clock.nsecsElapsed()) / 1e9 * m_speed);
}

qint64 ReplaySource::bytesAvailable() {
    return std::max<qint64>(released() - m_consumed, 0);
}

bool ReplaySource::exhausted() {
    return released() == m_stream.size();
}

QByteArray ReplaySource::readAll() {
    const qint64 count = bytesAvailable();
    QByteArray bytes = m_stream.mid(m_consumed, count);
    m_consumed += count;
    return bytes;
}

}  // namespace monitor
