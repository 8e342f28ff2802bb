// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulatedunit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "live/protocol.h"

namespace sim {

// Feeds generator messages through a model of the serial line. takeNext() loads one message and
// works out when it gets the line, and hand() copies its bytes out, damages them and counts them.
// release() paces this by elapsed time, while generateUntil() ignores the line's pace.
SimulatedUnit::SimulatedUnit(const UnitSettings& settings)
    : m_settings(settings),
      m_generator(settings.seed, settings.bitsPerSecond),
      m_noise(settings.noiseRate, settings.seed),
      m_byteSeconds(10.0 / static_cast<double>(std::max(1, settings.bitsPerSecond))) {
    m_message.reserve(live::kMaxMessageLength);
}

void SimulatedUnit::takeNext() {
    m_message.clear();
    m_offset = 0;
    const Emitted emitted = m_generator.next(m_message);
    const double due = static_cast<double>(emitted.micros) / 1e6;
    m_messageType = emitted.typeCode;
    // A message due at 1.000 s on a line busy until 1.002 s starts at 1.002 s and has waited 2 ms.
    m_messageStart = std::max(due, m_lineFree);
    m_longestWait = std::max(m_longestWait, m_messageStart - due);
    m_lineFree = m_messageStart + static_cast<double>(m_message.size()) * m_byteSeconds;
}

// Hands out the next `count` bytes of the current message, damaged as the line would.
void SimulatedUnit::hand(live::ByteVector& out, std::size_t count) {
    const std::size_t start = out.size();
    out.insert(out.end(), m_message.begin() + static_cast<std::ptrdiff_t>(m_offset),
               m_message.begin() + static_cast<std::ptrdiff_t>(m_offset + count));
    // Only the newly appended tail is damaged; earlier bytes in out have had their turn.
    m_noise.damage(std::span<std::uint8_t>(out).subspan(start));
    m_offset += count;
    m_bytesSent += count;
    if (m_offset == m_message.size()) {
        ++m_sent[static_cast<std::size_t>(m_messageType)];
        ++m_messagesSent;
    }
}

void SimulatedUnit::release(double seconds, live::ByteVector& out) {
    for (;;) {
        // Also true at the start, when both are zero.
        if (m_offset == m_message.size()) takeNext();
        // Bytes of this message whose start time has come.
        const double elapsed = seconds - m_messageStart;
        if (elapsed < 0.0) return;
        // The 1 counts the byte just starting. At 115200 bit/s a byte takes 86.8 us, so 200 us in,
        // three are due.
        const auto due = std::min(
            m_message.size(), static_cast<std::size_t>(std::floor(elapsed / m_byteSeconds)) + 1);
        if (due <= m_offset) return;
        hand(out, due - m_offset);
        if (m_offset < m_message.size()) return;
    }
}

void SimulatedUnit::finishMessage(live::ByteVector& out) {
    if (m_offset > 0 && m_offset < m_message.size()) hand(out, m_message.size() - m_offset);
}

void SimulatedUnit::generateUntil(double seconds, live::ByteVector& out) {
    // This message has already left the generator and would otherwise be lost, even if none of it
    // was sent.
    if (m_offset < m_message.size()) hand(out, m_message.size() - m_offset);
    // Rounding up keeps a message due at 1 us inside a limit of 1.5 us.
    const auto limit = static_cast<std::int64_t>(std::ceil(seconds * 1e6));
    while (m_generator.nextDue() < limit) {
        takeNext();
        hand(out, m_message.size());
    }
}

}  // namespace sim
