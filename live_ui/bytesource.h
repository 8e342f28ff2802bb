// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the monitor's refresh tick takes its bytes from: the serial port (PortSource), or a
// replayed file. The tick asks how many bytes wait and reads them all, the same way for either.

#include "session/capture.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace monitor {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual qint64 bytesAvailable() = 0;
    virtual QByteArray readAll() = 0;
    // True once every byte the source will ever have is available or read (never for a port).
    [[nodiscard]] virtual bool exhausted() { return false; }
    // Called after each tick has read (or found too few bytes waiting).
    virtual void settle() {}
};

// A capture or a raw file, released at its recorded pace times `speed`: a capture's bytes at
// their read times, a raw file's at the time base of its stream (the time pulse, else the line's
// nominal byte rate). Time starts at start() with the file's first byte.
class ReplaySource final : public ByteSource {
  public:
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

    // Reads the whole file; nullptr with `error` set ("cannot read ...", "damaged header ...").
    // A capture with a torn tail or a damaged record replays the bytes before the damage.
    [[nodiscard]] static std::unique_ptr<ReplaySource> open(const QString& path, double speed,
                                                            QString& error);
    // The same from bytes in memory; `name` is what the status line calls it.
    [[nodiscard]] static std::unique_ptr<ReplaySource> fromBytes(session::ByteSpan file,
                                                                 const QString& name, double speed,
                                                                 QString& error);

    void start();
    [[nodiscard]] qint64 bytesAvailable() override;
    QByteArray readAll() override;
    [[nodiscard]] bool exhausted() override;

    [[nodiscard]] const QString& name() const { return m_name; }
    // The file given to open(); empty for a replay from bytes.
    [[nodiscard]] const QString& path() const { return m_path; }
    // Why the replay ends before the file does (a torn tail, a damaged record); empty when the
    // whole file is played.
    [[nodiscard]] const QString& warning() const { return m_warning; }
    [[nodiscard]] double speed() const { return m_speed; }
    [[nodiscard]] const session::CaptureInfo& info() const { return m_info; }
    [[nodiscard]] qint64 streamBytes() const { return m_stream.size(); }
    // Recorded seconds from the first byte to the last.
    [[nodiscard]] double duration() const;
    // Bytes released when `seconds` of the recording have passed.
    [[nodiscard]] qint64 releasedAt(double seconds) const;

  private:
    struct Mark {
        qint64 end = 0;        // stream bytes released at `seconds`
        double seconds = 0.0;  // from the first byte
    };
    ReplaySource() = default;
    [[nodiscard]] qint64 released() const;

    QString m_name;
    QString m_path;
    QString m_warning;
    double m_speed = 1.0;
    session::CaptureInfo m_info;
    QByteArray m_stream;
    std::vector<Mark> m_marks;  // ascending in both fields
    qint64 m_consumed = 0;
    QElapsedTimer m_clock;
};

}  // namespace monitor
