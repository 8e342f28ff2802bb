// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/streamsummary.h"

#include <cstdio>

namespace session {

// Inlined into each of the scanner's calls, where the message's decoder is known.
inline void StreamSummary::onMessage(const live::fast::MessageView& message, std::uint64_t offset) {
    // Overwritten by each message, so that after finish() it holds the offset of the last one, the
    // far end of the duration.
    m_lastOffset = offset;
    const int type = message.typeCode();
    // The mask keeps the index within the 256 counters whatever the type code is.
    ++m_counts[static_cast<std::size_t>(type & 0xFF)];
    // The code alone is not enough: the message must also have the flag decoder before its first
    // value is handed on as the state of the time pulse.
    if (message.decoder() == live::fast::Decoder::Flag &&
        type == live::code(live::MessageType::TimePulse)) {
        m_time.timePulse(offset, message.values()[0]);
    }
    m_rejections.add(message, offset);
}

void StreamSummary::feed(std::int64_t micros, live::ByteSpan bytes, std::uint32_t bitsPerSecond) {
    // Once a message has been counted, later calls do without the test for the first one. A call
    // that completes no message leaves the count at 0, so the next call comes through here again.
    if (m_scanner.messageCount() == 0) {
        // Until the first message, which is counted before the call: its offset noted.
        m_scanner.feedViews(
            bytes, [this](const live::fast::MessageView& m, std::uint64_t offset)
                       __attribute__((always_inline)) {
                           if (m_scanner.messageCount() == 1) m_firstOffset = offset;
                           onMessage(m, offset);
                       });
    } else {
        m_scanner.feedViews(
            bytes, [this](const live::fast::MessageView& m, std::uint64_t offset)
                       __attribute__((always_inline)) { onMessage(m, offset); });
    }
    // Must come before the addition below: m_streamBytes is still the offset where these bytes
    // begin. After a first call with 80 bytes, the second call records offset 80.
    m_time.record(m_streamBytes, bytes.size(), micros, bitsPerSecond);
    m_streamBytes += bytes.size();
}

void StreamSummary::finish(std::uint32_t bitsPerSecond) {
    // Messages may still come out of the scanner here, even the stream's first, hence the same
    // test as in feed().
    m_scanner.finishViews([this](const live::fast::MessageView& m, std::uint64_t offset) {
        if (m_scanner.messageCount() == 1) m_firstOffset = offset;
        onMessage(m, offset);
    });
    m_bits = UsableBitsPerSecond(bitsPerSecond);
    // Made only after the scanner is finished, since the last messages can still add a time pulse.
    const TimeBase timeBase = m_time.make(m_bits, m_streamBytes);
    m_timeSource = timeBase.source();
    m_stretchesCut = timeBase.stretchesCut();
    m_secondsCut = timeBase.secondsCut();
    if (messages() > 0) m_rejections.finish(timeBase, m_firstOffset);
    // Both ends go through the time base, so stretches it cut are not in the difference. A single
    // message has no span.
    m_duration =
        messages() >= 2 ? timeBase.seconds(m_lastOffset) - timeBase.seconds(m_firstOffset) : 0.0;
}

std::uint64_t StreamSummary::count(int typeCode) const {
    return typeCode >= 0 && typeCode <= 255 ? m_counts[static_cast<std::size_t>(typeCode)] : 0;
}

std::string StreamSummary::report() const {
    std::string out;
    char line[160];
    for (const live::MessageTypeInfo& type : live::MessageTypes()) {
        const std::uint64_t n = count(type.code);
        if (n == 0) continue;
        // The precision argument bounds the name by its size, so it needs no terminating zero.
        std::snprintf(line, sizeof line, "%4d  %-20.*s %12llu\n", type.code,
                      static_cast<int>(type.name.size()), type.name.data(),
                      static_cast<unsigned long long>(n));
        out += line;
    }
    std::snprintf(line, sizeof line, "%llu messages, %llu bytes skipped, %llu bytes\n",
                  static_cast<unsigned long long>(messages()),
                  static_cast<unsigned long long>(skippedBytes()),
                  static_cast<unsigned long long>(streamBytes()));
    out += line;
    switch (m_timeSource) {
        case TimeSource::TimePulse:
            std::snprintf(line, sizeof line, "duration %.3f s (by the unit's time pulse)\n",
                          m_duration);
            break;
        case TimeSource::ReadTimes:
            std::snprintf(line, sizeof line, "duration %.3f s (by the capture's read times)\n",
                          m_duration);
            break;
        case TimeSource::LineSpeed:
            std::snprintf(line, sizeof line, "duration %.3f s (bytes at %u bit/s)\n", m_duration,
                          static_cast<unsigned>(m_bits));
            break;
    }
    out += line;
    if (m_stretchesCut > 0) {
        std::snprintf(line, sizeof line,
                      "%llu %s without data shortened to %.0f s (or their bytes' time at the line "
                      "speed): %.3f s left out\n",
                      static_cast<unsigned long long>(m_stretchesCut),
                      m_stretchesCut == 1 ? "stretch" : "stretches", kMaxStretchSeconds,
                      m_secondsCut);
        out += line;
    }
    return out;
}

}  // namespace session
