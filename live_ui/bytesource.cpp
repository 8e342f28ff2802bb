// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/bytesource.h"

#include "live/messagetypes.h"
#include "live/scanner.h"
#include "session/input.h"
#include "session/timebase.h"
#include "stopsignal/stopsignal.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

namespace monitor {

namespace {

constexpr qint64 kRawMarkBytes = 256;  // a raw file is released in steps of this many bytes

// Follows the time pulse through a stream fed in pieces: the stream offsets of its rising edges
// (the state before the stream counts as 0).
class PulseEdges {
  public:
    void feed(session::ByteSpan bytes) {
        m_scanner.feed(bytes, [this](const live::LiveMessage& m, std::uint64_t at) { see(m, at); });
    }
    std::vector<std::uint64_t> finish() {
        m_scanner.finish([this](const live::LiveMessage& m, std::uint64_t at) { see(m, at); });
        return std::move(m_edges);
    }

  private:
    void see(const live::LiveMessage& message, std::uint64_t offset) {
        if (message.TypeCode != live::code(live::MessageType::TimePulse)) return;
        const bool now = message.Values[0] != 0.0;
        if (now && !m_high) m_edges.push_back(offset);
        m_high = now;
    }
    live::StreamScanner m_scanner;
    std::vector<std::uint64_t> m_edges;
    bool m_high = false;
};

}  // namespace

// Where a replay's file bytes come from, read in pieces from the start: as often as asked, or
// once for a FIFO or a device.
class ReplaySource::Input {
  public:
    virtual ~Input() = default;
    // Back to the first byte; false with `error` set when the file cannot be read again.
    virtual bool rewind(std::string& error) = 0;
    enum class Got { Piece, NothingYet, End, Failed };
    // The next piece; NothingYet only from an input read once, whose writer has not sent more.
    // Failed with `error` set when a read fails.
    virtual Got read(QByteArray& piece, std::string& error) = 0;
    // Read once, as the bytes come: a FIFO or a device.
    [[nodiscard]] virtual bool once() const { return false; }
};

namespace {

class MemoryInput final : public ReplaySource::Input {
  public:
    explicit MemoryInput(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    bool rewind(std::string& /*error*/) override {
        m_at = 0;
        return true;
    }
    Got read(QByteArray& piece, std::string& /*error*/) override {
        piece = m_bytes.mid(m_at, static_cast<qsizetype>(ReplaySource::kPieceBytes));
        m_at += piece.size();
        return piece.isEmpty() ? Got::End : Got::Piece;
    }

  private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

class FileInput final : public ReplaySource::Input {
  public:
    FileInput(std::FILE* file, std::string name) : m_file(file), m_name(std::move(name)) {}
    ~FileInput() override { std::fclose(m_file); }
    bool rewind(std::string& error) override {
        if (std::fseek(m_file, 0, SEEK_SET) == 0) return true;
        error = "cannot read \"" + m_name + "\": " + std::strerror(errno);
        return false;
    }
    Got read(QByteArray& piece, std::string& error) override {
        piece.resize(static_cast<qsizetype>(ReplaySource::kPieceBytes));
        const std::size_t got = std::fread(piece.data(), 1, ReplaySource::kPieceBytes, m_file);
        piece.resize(static_cast<qsizetype>(got));
        if (got == 0 && std::ferror(m_file) != 0) {
            error = "cannot read \"" + m_name + "\": " + std::strerror(errno);
            return Got::Failed;
        }
        return got == 0 ? Got::End : Got::Piece;
    }

  private:
    std::FILE* m_file;
    std::string m_name;
};

// A FIFO or a device: read once, as its bytes come, never waiting for them (the window's tick
// reads it).
class StreamInput final : public ReplaySource::Input {
  public:
    explicit StreamInput(std::unique_ptr<session::Input> input) : m_input(std::move(input)) {}
    bool rewind(std::string& error) override {
        error = "cannot read \"" + m_input->name() + "\" again";
        return false;
    }
    Got read(QByteArray& piece, std::string& error) override {
        piece.resize(static_cast<qsizetype>(ReplaySource::kPieceBytes));
        const session::Input::Read got = m_input->readWaiting(
            {reinterpret_cast<std::uint8_t*>(piece.data()), ReplaySource::kPieceBytes});
        piece.resize(static_cast<qsizetype>(got.bytes));
        switch (got.status) {
            case session::Input::Status::Data:
                return got.bytes > 0 ? Got::Piece : Got::NothingYet;
            case session::Input::Status::End:
            case session::Input::Status::Stopped:
                return Got::End;
            case session::Input::Status::Failed:
                break;
        }
        error = m_input->error();
        return Got::Failed;
    }
    [[nodiscard]] bool once() const override { return true; }

  private:
    std::unique_ptr<session::Input> m_input;
};

session::ByteSpan spanOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

}  // namespace

ReplaySource::~ReplaySource() = default;

std::unique_ptr<ReplaySource> ReplaySource::open(const QString& path, double speed,
                                                 QString& error) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    std::unique_ptr<Input> input;
    if (::stat(encoded.constData(), &info) != 0) {
        error = QStringLiteral("cannot read \"%1\": %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    if (S_ISREG(info.st_mode)) {
        std::FILE* file = std::fopen(encoded.constData(), "rb");
        if (file == nullptr) {
            error = QStringLiteral("cannot read \"%1\": %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return nullptr;
        }
        input = std::make_unique<FileInput>(file, path.toStdString());
    } else {
        // A FIFO or a device is read once, as it plays. Opening a FIFO waits for its writer; a
        // stop request (Ctrl+C, kill) ends the wait, also one that came before it began.
        auto stream = std::make_unique<session::Input>();
        const session::Input::Opened opened =
            stream->open(encoded.toStdString(), "\"" + path.toStdString() + "\"",
                         [] { return stopsignal::StopRequested(); });
        if (opened != session::Input::Opened::Ok) {
            error = opened == session::Input::Opened::Stopped
                        ? QStringLiteral("stopped while waiting for \"%1\"").arg(path)
                        : QString::fromStdString(stream->error());
            return nullptr;
        }
        input = std::make_unique<StreamInput>(std::move(stream));
    }
    std::unique_ptr<ReplaySource> source =
        make(std::move(input), QFileInfo(path).fileName(), speed, error);
    if (source) source->m_path = path;
    return source;
}

std::unique_ptr<ReplaySource> ReplaySource::fromBytes(session::ByteSpan file, const QString& name,
                                                      double speed, QString& error) {
    return make(std::make_unique<MemoryInput>(QByteArray(reinterpret_cast<const char*>(file.data()),
                                                         static_cast<qsizetype>(file.size()))),
                name, speed, error);
}

std::unique_ptr<ReplaySource> ReplaySource::make(std::unique_ptr<Input> input, const QString& name,
                                                 double speed, QString& error) {
    std::unique_ptr<ReplaySource> source(new ReplaySource);
    source->m_name = name;
    source->m_speed = speed > 0.0 ? speed : 1.0;
    source->m_parser = std::make_unique<session::CaptureParser>();
    if (input->once()) {
        // Read once: the format and the damage are found as it plays, its length and duration
        // grow with it, and a raw stream plays at the line's nominal byte rate (its time pulse
        // would have to be read ahead of the bytes it times).
        source->m_once = true;
        source->m_streamBytes = std::numeric_limits<qint64>::max();
        source->m_timeBase = std::make_unique<session::TimeBase>(session::MakeTimeBase({}, {}, 0));
        source->m_rawFirst = source->m_timeBase->seconds(0);
        source->m_input = std::move(input);
        return source;
    }

    // The first reading: the format, the damage, the length, and the times of the first and
    // last bytes (a raw file's from its time pulse).
    session::CaptureParser parser;
    PulseEdges edges;
    qint64 streamBytes = 0;
    std::optional<std::int64_t> firstMicros;
    std::int64_t lastMicros = 0;
    const auto onRecord = [&](std::int64_t micros, session::ByteSpan bytes) {
        streamBytes += static_cast<qint64>(bytes.size());
        if (parser.info().format == session::CaptureFormat::Raw) edges.feed(bytes);
        if (micros >= 0) {
            if (!firstMicros) firstMicros = micros;
            lastMicros = std::max(lastMicros, micros);
        }
    };
    std::string readError;
    QByteArray piece;
    for (;;) {
        const Input::Got got = input->read(piece, readError);
        if (got == Input::Got::Failed) {
            error = QString::fromStdString(readError);
            return nullptr;
        }
        if (got != Input::Got::Piece) break;
        parser.feed(spanOf(piece), onRecord);
        if (!parser.good()) break;
    }
    parser.finish();
    source->m_info = parser.info();
    if (!parser.good() && streamBytes == 0) {
        error = QStringLiteral("cannot replay \"%1\": %2")
                    .arg(name, QString::fromStdString(parser.describe()));
        return nullptr;
    }
    if (parser.status() != session::ReadStatus::Ok) {
        source->m_warning =
            QStringLiteral("\"%1\": %2").arg(name, QString::fromStdString(parser.describe()));
    }
    source->m_streamBytes = streamBytes;
    if (source->m_info.format == session::CaptureFormat::Capture) {
        source->m_firstMicros = firstMicros.value_or(0);
        source->m_duration =
            firstMicros ? static_cast<double>(lastMicros - *firstMicros) / 1e6 : 0.0;
    } else {
        const std::vector<std::uint64_t> pulse = edges.finish();
        source->m_timeBase =
            std::make_unique<session::TimeBase>(session::MakeTimeBase(pulse, {}, 0));
        source->m_rawFirst = source->m_timeBase->seconds(0);
        source->m_duration = streamBytes > 0
                                 ? std::max(0.0, source->m_timeBase->seconds(
                                                     static_cast<std::uint64_t>(streamBytes - 1)) -
                                                     source->m_rawFirst)
                                 : 0.0;
    }

    // The second reading plays it.
    if (!input->rewind(readError)) {
        error = QString::fromStdString(readError);
        return nullptr;
    }
    source->m_input = std::move(input);
    return source;
}

void ReplaySource::addMark(qint64 end, double recorded) {
    recorded = std::max(recorded, m_lastRecorded);  // times never go back
    double step = recorded - m_lastRecorded;
    if (!m_anyMark) step = std::min(recorded, kMaxGapSeconds);
    double skipped = 0.0;
    if (m_anyMark && step > kMaxGapSeconds) {
        skipped = step - kMaxGapSeconds;
        step = kMaxGapSeconds;
    }
    m_lastPlay += step;
    m_lastRecorded = recorded;
    m_anyMark = true;
    m_marks.push_back({end, m_lastPlay, recorded, skipped});
}

void ReplaySource::onRecord(std::int64_t micros, session::ByteSpan bytes) {
    const qint64 before = m_parsed;
    m_held.append(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<qsizetype>(bytes.size()));
    m_parsed += static_cast<qint64>(bytes.size());
    if (m_once) m_info = m_parser->info();
    if (m_info.format == session::CaptureFormat::Capture) {
        if (m_once && !m_anyMark && micros >= 0) m_firstMicros = micros;
        // A record without a usable read time (at or above 2^63 us) goes with the one before.
        addMark(m_parsed,
                micros >= 0 ? static_cast<double>(micros - m_firstMicros) / 1e6 : m_lastRecorded);
        return;
    }
    // A raw file: a mark every kRawMarkBytes, timed by its last byte.
    for (qint64 end = (before / kRawMarkBytes + 1) * kRawMarkBytes; end <= m_parsed;
         end += kRawMarkBytes) {
        addMark(end, m_timeBase->seconds(static_cast<std::uint64_t>(end - 1)) - m_rawFirst);
    }
}

void ReplaySource::readAhead(double playSeconds) {
    std::string readError;
    QByteArray piece;
    while (!m_inputEnded && (m_marks.empty() || m_marks.back().play <= playSeconds) &&
           m_held.size() < kReadAheadBytes) {
        if (m_parsed >= m_streamBytes) {
            m_inputEnded = true;
            break;
        }
        const Input::Got got = m_input->read(piece, readError);
        if (got == Input::Got::NothingYet) break;  // played as it comes
        if (got != Input::Got::Piece) {
            if (got == Input::Got::Failed) m_warning = QString::fromStdString(readError);
            if (m_once && got == Input::Got::End) m_parser->finish();
            m_inputEnded = true;
        }
        if (m_inputEnded) {
            if (m_once && m_parser->status() != session::ReadStatus::Ok && m_warning.isEmpty()) {
                m_warning = QStringLiteral("\"%1\": %2")
                                .arg(m_name, QString::fromStdString(m_parser->describe()));
            }
            break;
        }
        m_parser->feed(spanOf(piece), [this](std::int64_t micros, session::ByteSpan bytes) {
            // Only the bytes the first reading found: a file that grew since plays as it was.
            const qint64 room = m_streamBytes - m_parsed;
            if (room <= 0) return;
            onRecord(micros, bytes.first(std::min<std::size_t>(bytes.size(),
                                                               static_cast<std::size_t>(room))));
        });
        if (m_parsed >= m_streamBytes || !m_parser->good()) {
            m_inputEnded = true;
            if (m_once && !m_parser->good()) {
                m_warning = QStringLiteral("\"%1\": %2")
                                .arg(m_name, QString::fromStdString(m_parser->describe()));
            }
        }
    }
    if (m_once) m_duration = m_lastRecorded;
    const qint64 marked = m_marks.empty() ? m_released : m_marks.back().end;
    if (m_inputEnded && marked < m_parsed) {
        // A raw file's last step, shorter than the others.
        addMark(m_parsed,
                m_timeBase
                    ? m_timeBase->seconds(static_cast<std::uint64_t>(m_parsed - 1)) - m_rawFirst
                    : m_lastRecorded);
    }
}

qint64 ReplaySource::releaseUntil(double playSeconds) {
    readAhead(playSeconds);
    while (!m_marks.empty() && m_marks.front().play <= playSeconds) {
        const Mark& mark = m_marks.front();
        m_released = mark.end;
        m_releasedRecorded = mark.recorded;
        if (mark.skipped > 0.0) {
            ++m_gaps;
            m_skippedSeconds += mark.skipped;
        }
        m_marks.pop_front();
        readAhead(playSeconds);
    }
    return m_released;
}

double ReplaySource::playNow() const {
    if (!m_clock.isValid()) return -1.0;
    return static_cast<double>(m_clock.nsecsElapsed()) / 1e9 * m_speed;
}

void ReplaySource::start() {
    m_clock.start();
}

qint64 ReplaySource::bytesAvailable() {
    if (m_clock.isValid()) releaseUntil(playNow());
    return m_released - m_consumed;
}

bool ReplaySource::exhausted() {
    if (m_clock.isValid()) releaseUntil(playNow());
    return m_inputEnded && m_marks.empty() && m_released == m_parsed;
}

QByteArray ReplaySource::readAll() {
    const qint64 count = bytesAvailable();
    QByteArray bytes = m_held.left(count);
    m_held.remove(0, count);
    m_consumed += count;
    if (count > 0) m_position = m_releasedRecorded;
    return bytes;
}

}  // namespace monitor
