// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamsummary.h"

#include <cstdio>

namespace {
// Reduces a stream to per-type counts and a few offsets while it arrives, and turns offsets into
// seconds only at the end. Each feed() hands its bytes to the scanner, which calls back into
// onMessage(); finish() flushes the scanner the same way, then builds the time base from the
// collected pulse edges and read anchors. Call finish() after the last feed() and before report(),
// because duration and time source keep their defaults until then.
constexpr double kAnchorSpacing = 0.01;  // seconds between read anchors kept, as the session
}  // namespace

void StreamSummary::feed(std::int64_t micros, live::ByteSpan bytes) {
    m_scanner.feedViews(bytes, [this](const live::fast::MessageView& m, std::uint64_t offset) {
        onMessage(m, offset);
    });
    m_streamBytes += bytes.size();
    // With an empty first read, m_streamBytes - 1 below would wrap around.
    if (micros < 0 || bytes.empty()) return;
    const double seconds = static_cast<double>(micros) * 1e-6;
    if (m_readAnchors.empty() || seconds - m_readAnchors.back().seconds >= kAnchorSpacing) {
        // The anchor ties the read time to the read's last byte: 100 bytes first read at 2000000
        // us give {99, 2.0}, and a read at 2005000 us adds none.
        m_readAnchors.push_back({m_streamBytes - 1, seconds});
    }
}

void StreamSummary::onMessage(const live::fast::MessageView& message, std::uint64_t offset) {
    if (m_scanner.messageCount() == 1) m_firstOffset = offset;  // counted before the call
    m_lastOffset = offset;
    ++m_counts[static_cast<std::size_t>(message.typeCode() & 0xFF)];
    if (message.typeCode() == live::code(live::MessageType::TimePulse)) {
        const double on = message.values()[0];
        // Only a rise counts: pulse values 0, 1, 1, 0, 1 record the second and fifth offsets.
        if (on == 1.0 && m_lastPulse == 0.0) m_pulseEdges.push_back(offset);
        m_lastPulse = on;
    }
}

void StreamSummary::finish(std::uint32_t bitsPerSecond) {
    // Flushed before the time base is built, as messages released here can still add a pulse edge
    // or move m_lastOffset.
    m_scanner.finishViews(
        [this](const live::fast::MessageView& m, std::uint64_t offset) { onMessage(m, offset); });
    m_bits = bitsPerSecond > 0 ? bitsPerSecond : session::kDefaultBitsPerSecond;
    const session::TimeBase timeBase = session::MakeTimeBase(m_pulseEdges, m_readAnchors, m_bits);
    m_timeSource = timeBase.source();
    m_duration =
        messages() >= 2 ? timeBase.seconds(m_lastOffset) - timeBase.seconds(m_firstOffset) : 0.0;
}

std::uint64_t StreamSummary::count(int typeCode) const {
    // The range check keeps other codes from indexing outside the 256 counters.
    return typeCode >= 0 && typeCode <= 255 ? m_counts[static_cast<std::size_t>(typeCode)] : 0;
}

std::string StreamSummary::report() const {
    std::string out;
    char line[128];
    for (const live::MessageTypeInfo& type : live::MessageTypes()) {
        const std::uint64_t n = count(type.code);
        if (n == 0) continue;
        // The name is printed by explicit length, so it needs no terminating null.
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
        case session::TimeSource::TimePulse:
            std::snprintf(line, sizeof line, "duration %.3f s (by the unit's time pulse)\n",
                          m_duration);
            break;
        case session::TimeSource::ReadTimes:
            std::snprintf(line, sizeof line, "duration %.3f s (by the capture's read times)\n",
                          m_duration);
            break;
        case session::TimeSource::LineSpeed:
            std::snprintf(line, sizeof line, "duration %.3f s (bytes at %u bit/s)\n", m_duration,
                          static_cast<unsigned>(m_bits));
            break;
    }
    out += line;
    return out;
}
