#include "live/scanner.h"

#include <algorithm>

namespace live {

void StreamScanner::reset() {
    *this = StreamScanner{};
}

StreamScanner::Step StreamScanner::examine(ByteSpan bytes, std::size_t pos, LiveMessage& message) {
    const std::size_t total = m_heldCount + bytes.size();
    const int type = byteAt(bytes, pos);
    std::size_t length = static_cast<std::size_t>(MessageLength(type));
    if (type == kBlockType) {
        if (pos + 1 >= total) return Step::NeedMore;  // its count byte has not arrived
        length = static_cast<std::size_t>(byteAt(bytes, pos + 1)) + 3;
    } else if (length == 0) {
        return Step::Skip;  // not a message start
    }
    if (pos + length > total) return Step::NeedMore;

    if (pos >= m_heldCount) {
        message = DecodeLiveMessage(bytes.subspan(pos - m_heldCount, length), 0);
    } else {
        // The message begins in the held bytes and may end in the new piece: join it.
        for (std::size_t k = 0; k < length; ++k) m_work[k] = byteAt(bytes, pos + k);
        message = DecodeLiveMessage(ByteSpan(m_work.data(), length), 0);
    }
    return message.TypeCode < 0 ? Step::Skip : Step::Message;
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
