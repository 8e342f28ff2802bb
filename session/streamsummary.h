// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a capture or a raw stream holds, without keeping its values: messages per type (named by
// the table of message types), bytes skipped and the duration by the session's time base (the
// unit's time pulse, else the capture's read times, else the line speed), the same as a Session
// of the same bytes has.

#include <array>
#include <cstdint>
#include <string>

#include "live/protocol.h"
#include "live/scanner.h"
#include "session/rejectioncount.h"
#include "session/timebase.h"

namespace session {

class StreamSummary {
  public:
    // The stream's next bytes; `micros` is the read time of a capture's record, -1 for raw bytes.
    // `bitsPerSecond`: the capture header's line speed (0 unknown).
    void feed(std::int64_t micros, live::ByteSpan bytes, std::uint32_t bitsPerSecond = 0);
    // End of the stream. `bitsPerSecond`: the line speed from the capture's header, 0 unknown
    // (then kDefaultBitsPerSecond; a speed no line runs at is taken as unknown).
    void finish(std::uint32_t bitsPerSecond);

    [[nodiscard]] std::uint64_t messages() const { return m_scanner.messageCount(); }
    [[nodiscard]] std::uint64_t skippedBytes() const { return m_scanner.skippedBytes(); }
    [[nodiscard]] std::uint64_t streamBytes() const { return m_streamBytes; }
    [[nodiscard]] std::uint64_t count(int typeCode) const;
    // Seconds from the first message to the last (0 without two messages), after finish().
    [[nodiscard]] double durationSeconds() const { return m_duration; }
    [[nodiscard]] TimeSource timeSource() const { return m_timeSource; }
    [[nodiscard]] std::uint32_t bitsPerSecond() const { return m_bits; }
    // Stretches without data that the time base cut (see session/timebase.h).
    [[nodiscard]] std::uint64_t stretchesCut() const { return m_stretchesCut; }
    [[nodiscard]] double secondsCut() const { return m_secondsCut; }
    // The samples the plausibility rules reject, as a Session of the same bytes counts them.
    [[nodiscard]] const RejectionCounter& rejections() const { return m_rejections; }

    // The report, one line per type that occurs, then the totals and the duration:
    //   "  20  channel 8             1056000"
    //   "14481184 messages, 5280 bytes skipped, 64404096 bytes"
    //   "duration 660.000 s (by the unit's time pulse)"
    // and, when the time base cut stretches without data, a line saying so:
    //   "1 stretch without data shortened to 60 s (or ...): 3155759940.000 s left out"
    [[nodiscard]] std::string report() const;

  private:
    // Counts a message and judges its values.
    [[gnu::always_inline]] inline void onMessage(const live::fast::MessageView& message,
                                                 std::uint64_t offset);

    live::StreamScanner m_scanner;
    std::array<std::uint64_t, 256> m_counts{};
    TimeCollector m_time;
    RejectionCounter m_rejections;
    std::uint64_t m_streamBytes = 0;
    std::uint64_t m_firstOffset = 0;
    std::uint64_t m_lastOffset = 0;
    double m_duration = 0.0;
    TimeSource m_timeSource = TimeSource::LineSpeed;
    std::uint32_t m_bits = kDefaultBitsPerSecond;
    std::uint64_t m_stretchesCut = 0;
    double m_secondsCut = 0.0;
};

}  // namespace session
