// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a capture or a raw stream holds, without printing its rows: messages per type (named by
// the table of message types), bytes skipped and the duration by the session's time base (the
// unit's time pulse, else the capture's read times, else the line speed).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "live/protocol.h"
#include "live/scanner.h"
#include "session/timebase.h"

class StreamSummary {
  public:
    // The stream's next bytes; `micros` is the read time of a capture's record, -1 for raw bytes.
    void feed(std::int64_t micros, live::ByteSpan bytes);
    // End of the stream. `bitsPerSecond`: the line speed from the capture's header, 0 unknown
    // (then session::kDefaultBitsPerSecond).
    void finish(std::uint32_t bitsPerSecond);

    [[nodiscard]] std::uint64_t messages() const { return m_scanner.messageCount(); }
    [[nodiscard]] std::uint64_t skippedBytes() const { return m_scanner.skippedBytes(); }
    [[nodiscard]] std::uint64_t streamBytes() const { return m_streamBytes; }
    [[nodiscard]] std::uint64_t count(int typeCode) const;
    // Seconds from the first message to the last (0 without two messages), after finish().
    [[nodiscard]] double durationSeconds() const { return m_duration; }
    [[nodiscard]] session::TimeSource timeSource() const { return m_timeSource; }
    [[nodiscard]] std::uint32_t bitsPerSecond() const { return m_bits; }

    // The report, one line per type that occurs, then the totals and the duration:
    //   "  20  channel 8             1056000"
    //   "14481184 messages, 5280 bytes skipped, 64404096 bytes"
    //   "duration 660.000 s (by the unit's time pulse)"
    [[nodiscard]] std::string report() const;

  private:
    // Counts a message; only the time pulse's value is decoded.
    void onMessage(const live::fast::MessageView& message, std::uint64_t offset);

    live::StreamScanner m_scanner;
    std::array<std::uint64_t, 256> m_counts{};
    std::vector<std::uint64_t> m_pulseEdges;  // offsets of the time pulse going 0 -> 1
    std::vector<session::TimeAnchor> m_readAnchors;
    double m_lastPulse = 0.0;
    std::uint64_t m_streamBytes = 0;
    std::uint64_t m_firstOffset = 0;
    std::uint64_t m_lastOffset = 0;
    double m_duration = 0.0;
    session::TimeSource m_timeSource = session::TimeSource::LineSpeed;
    std::uint32_t m_bits = session::kDefaultBitsPerSecond;
};
