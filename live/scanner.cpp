// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/scanner.h"

#include <algorithm>

namespace live {

void StreamScanner::reset() {
    *this = StreamScanner{};
}

StreamScanner::Step StreamScanner::examine(ByteSpan bytes, std::size_t pos,
                                           const std::uint8_t*& start,
                                           const fast::StartByte*& entry, std::size_t& length) {
    const std::size_t total = m_heldCount + bytes.size();
    const fast::StartTable& starts = fast::Starts();
    entry = &starts[byteAt(bytes, pos)];
    length = entry->length;
    if (entry->decoder == fast::Decoder::None) return Step::Skip;  // not a message start
    if (entry->decoder == fast::Decoder::Block) {
        if (pos + 1 >= total) return Step::NeedMore;  // its count byte has not arrived
        length = static_cast<std::size_t>(byteAt(bytes, pos + 1)) + 3;
    }
    if (pos + length > total) return Step::NeedMore;

    if (pos >= m_heldCount) {
        start = bytes.data() + (pos - m_heldCount);
    } else {
        // The message begins in the held bytes and may end in the new piece: join it.
        for (std::size_t k = 0; k < length; ++k) m_work[k] = byteAt(bytes, pos + k);
        start = m_work.data();
    }
    return fast::ChecksumMatches(start, length) ? Step::Message : Step::Skip;
}

void StreamScanner::hold(ByteSpan bytes, std::size_t pos) {
    // Fewer than kMaxMessageLength bytes remain from a position that needs more.
    const std::size_t fromHeld = pos < m_heldCount ? m_heldCount - pos : 0;
    std::copy_n(m_held.begin() + static_cast<std::ptrdiff_t>(m_heldCount - fromHeld), fromHeld,
                m_held.begin());
    const ByteSpan fromBytes = bytes.subspan(pos + fromHeld - m_heldCount);
    std::copy(fromBytes.begin(), fromBytes.end(),
              m_held.begin() + static_cast<std::ptrdiff_t>(fromHeld));
    m_base += pos;
    m_heldCount = fromHeld + fromBytes.size();
}

}  // namespace live
