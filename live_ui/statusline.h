// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's status line: the link, its rates and health, laps and the recording, as one line
// of text under the window's values. LinkMeter counts what the line brings (fed with every read,
// with the time of the read); StatusText turns the figures into the line.

#include "live/scanner.h"
#include "session/laps.h"
#include "session/liveplausibility.h"

#include <QLabel>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace monitor {

// What the line has brought since the window opened.
class LinkMeter {
  public:
    static constexpr double kRateWindowSeconds = 1.0;  // rates are averaged over this long

    // Bytes read at `seconds` (any steady clock, never going back).
    void feed(live::ByteSpan bytes, double seconds);
    // Judges the messages that have waited their longest for the samples that judge them by
    // `seconds` (a quiet line reads nothing that would).
    void settle(double seconds) { m_judge.expire(seconds); }
    // The line was broken off (device gone): a message cut by the break counts as skipped, and
    // the unit's time pulse must rise twice again before it times a lap; a lap across the break
    // is timed by the read times.
    void restartStream();

    [[nodiscard]] std::uint64_t bytes() const { return m_bytes; }
    [[nodiscard]] std::uint64_t messages() const { return m_scanner.messageCount(); }
    [[nodiscard]] std::uint64_t skippedBytes() const { return m_scanner.skippedBytes(); }
    // Samples rejected as implausible (session/liveplausibility.h), as they are judged.
    [[nodiscard]] std::uint64_t rejectedSamples() const { return m_judge.totalRejected(); }
    // Per second over the last kRateWindowSeconds up to `seconds` (0 before two reads).
    [[nodiscard]] double bytesPerSecond(double seconds) const;
    [[nodiscard]] double messagesPerSecond(double seconds) const;
    // Read time of the last read that completed a message; nullopt before the first.
    [[nodiscard]] std::optional<double> lastMessageAt() const { return m_lastMessageAt; }
    // Complete laps and the last one's duration in seconds, timed as the session of a recording
    // of the line times them (session::LiveLapClock): known once the time base reaches past the
    // lap's end, within a second of it.
    [[nodiscard]] int completeLaps() const { return m_laps.completeLaps(); }
    [[nodiscard]] std::optional<double> lastLapSeconds() const { return m_laps.lastLapSeconds(); }

  private:
    struct Sample {
        double seconds = 0.0;
        std::uint64_t bytes = 0;
        std::uint64_t messages = 0;
    };
    [[nodiscard]] double rate(double seconds, bool ofMessages) const;

    live::StreamScanner m_scanner;
    std::uint64_t m_bytes = 0;
    // Samples of the last reads, oldest first, a ring that keeps more than the rate window.
    static constexpr std::size_t kSamples = 64;
    std::array<Sample, kSamples> m_samples{};
    std::size_t m_sampleCount = 0;
    std::size_t m_next = 0;
    std::optional<double> m_lastMessageAt;
    session::LiveLapClock m_laps;
    session::LivePlausibility m_judge{[](const session::JudgedSample&) {}};
    double m_lastRead = -1.0;  // seconds of the last read; -1: none yet
};

// The figures of one status line.
struct StatusFacts {
    std::string link;  // "/dev/ttyUSB0, 115200 bit/s", "No connection, retrying", "Replay: a, 4x"
    bool endOfFile = false;  // a replay has played its last byte
    double bytesPerSecond = 0.0;
    double messagesPerSecond = 0.0;
    std::uint64_t skippedBytes = 0;
    std::uint64_t rejectedSamples = 0;  // as implausible
    int laps = 0;
    std::optional<double> lastLapSeconds;
    // Seconds since the last message; shown from kQuietSeconds on. nullopt: none has come yet.
    std::optional<double> sinceLastMessage;
    bool recording = false;
    std::string recordingName;  // file name, without the folder
    double recordingSeconds = 0.0;
    std::uint64_t recordingBytes = 0;
    std::string recordingError;  // why the last recording stopped by itself; empty: it did not
};

inline constexpr double kQuietSeconds = 1.0;

// Two lines, the link and its health, then the session:
//   "/dev/ttyUSB0, 115200 bit/s | 11520 B/s | 640 msg/s | 0 skipped | 0 rejected"
//   "3 laps, last 1:35.324 | REC ketra2-2026-12-16-051930.k2cap 0:42 486 kB"
// The quiet line ("last message 3 s ago") and the recording are shown only when they apply.
[[nodiscard]] std::string StatusText(const StatusFacts& facts);
// 95.324 s: "1:35.324" (the lap table's form); 3725 s: "1:02:05"
[[nodiscard]] std::string LapTimeText(double seconds);
[[nodiscard]] std::string ElapsedText(double seconds);    // "0:42", "1:02:05"
[[nodiscard]] std::string SizeText(std::uint64_t bytes);  // "812 B", "486 kB", "12.4 MB"

// The status line's widget: two lines of plain text, each elided at the right when too long.
class StatusLine : public QLabel {
  public:
    static constexpr int kHeight = 36;  // pixels, added below the window's own area
    explicit StatusLine(QWidget* parent = nullptr);
    void setLine(const QString& text);
    [[nodiscard]] const QString& line() const { return m_line; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();
    QString m_line;
};

}  // namespace monitor
