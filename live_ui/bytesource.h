// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the monitor's refresh tick takes its bytes from: the serial port (PortSource), or a
// replayed file. The tick asks how many bytes wait and reads them all, the same way for either.

#include "session/capture.h"
#include "session/timebase.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <deque>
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
// nominal byte rate). Time starts at start() with the file's first byte. A pause of more than
// kMaxGapSeconds between two reads (a line that was quiet, or read times that jump) is played as
// kMaxGapSeconds, and counted in gaps().
//
// A regular file is read twice in pieces, never whole: once by open() (its format, its damage,
// its length and, for a raw file, its time pulse), then as it plays, at most kReadAheadBytes
// ahead of what has been read from the source. A FIFO or a device can be read only once: it is
// read as it plays, the same bounded way, without waiting for bytes its writer has not sent;
// its duration and length grow as it plays, and a raw stream from it plays at the line's
// nominal byte rate.
class ReplaySource final : public ByteSource {
  public:
    static constexpr double kMaxGapSeconds = 2.0;
    static constexpr qint64 kReadAheadBytes = qint64{1} << 20;
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

    // Where the file's bytes come from, read in pieces from the first, as often as needed.
    class Input;

    ReplaySource(const ReplaySource&) = delete;
    ReplaySource& operator=(const ReplaySource&) = delete;
    ~ReplaySource() override;

    // nullptr with `error` set ("cannot read ...", "damaged header ..."). A capture with a torn
    // tail or a damaged record replays the bytes before the damage.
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
    [[nodiscard]] qint64 streamBytes() const { return m_streamBytes; }
    // Recorded seconds from the first byte to the last (for a FIFO or a device: to the last
    // read so far).
    [[nodiscard]] double duration() const { return m_duration; }
    // Recorded seconds from the first byte to the last byte read (the session's time of what
    // the window shows).
    [[nodiscard]] double position() const { return m_position; }
    // The pauses longer than kMaxGapSeconds met so far, and the recorded seconds they held
    // beyond what was played.
    [[nodiscard]] int gaps() const { return m_gaps; }
    [[nodiscard]] double skippedSeconds() const { return m_skippedSeconds; }

    // Without the clock (tests): the bytes released once `playSeconds` of play time (recorded
    // seconds, pauses cut to kMaxGapSeconds) have passed. Never goes back: an earlier time
    // releases nothing more.
    qint64 releaseUntil(double playSeconds);
    // Bytes read from the file and kept, not yet read from the source.
    [[nodiscard]] qint64 heldBytes() const { return m_held.size(); }

  private:
    struct Mark {
        qint64 end = 0;         // stream bytes released at `play`
        double play = 0.0;      // play time: recorded seconds with pauses cut
        double recorded = 0.0;  // recorded seconds from the first byte
        double skipped = 0.0;   // of a pause before it, the seconds not played
    };
    ReplaySource() = default;
    [[nodiscard]] static std::unique_ptr<ReplaySource> make(std::unique_ptr<Input> input,
                                                            const QString& name, double speed,
                                                            QString& error);
    [[nodiscard]] double playNow() const;
    // Reads on until a mark lies beyond `playSeconds`, the file ends, or kReadAheadBytes wait.
    void readAhead(double playSeconds);
    void addMark(qint64 end, double recorded);
    void onRecord(std::int64_t micros, session::ByteSpan bytes);

    QString m_name;
    QString m_path;
    QString m_warning;
    double m_speed = 1.0;
    session::CaptureInfo m_info;
    qint64 m_streamBytes = 0;
    double m_duration = 0.0;

    std::unique_ptr<Input> m_input;
    std::unique_ptr<session::CaptureParser> m_parser;
    bool m_inputEnded = false;
    bool m_once = false;                            // a FIFO or a device, read once
    std::int64_t m_firstMicros = 0;                 // of a capture's first timed record
    std::unique_ptr<session::TimeBase> m_timeBase;  // of a raw file
    double m_rawFirst = 0.0;                        // its seconds at the first byte

    QByteArray m_held;         // stream bytes m_consumed.. read from the file
    qint64 m_parsed = 0;       // stream bytes read from the file
    qint64 m_consumed = 0;     // stream bytes read from the source
    qint64 m_released = 0;     // stream bytes released
    std::deque<Mark> m_marks;  // not yet released, ascending in every field
    double m_lastRecorded = 0.0;
    double m_lastPlay = 0.0;
    bool m_anyMark = false;
    double m_position = 0.0;
    double m_releasedRecorded = 0.0;
    int m_gaps = 0;
    double m_skippedSeconds = 0.0;
    QElapsedTimer m_clock;
};

}  // namespace monitor
