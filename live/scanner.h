// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds the messages of a live data stream that arrives in pieces of any size.
//
// The result is that of one pass of DecodeLiveMessage over the whole stream (move on by Length,
// which is 1 after a failure), whatever the cuts between pieces: a message that runs past the end
// of the bytes fed so far is held until the rest arrives, instead of being dropped with the end of
// the read. At most one message start is held, so fewer than kMaxMessageLength bytes. Nothing is
// allocated per message. Messages are decoded in place (live/fastdecode.h), with
// DecodeLiveMessage's values bit for bit; fuzz/live_scanner_diff_fuzz.cpp checks the two against
// each other.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "live/fastdecode.h"
#include "live/protocol.h"

namespace live {

class StreamScanner {
  public:
    // Feeds the next bytes of the stream. Calls onMessage(const LiveMessage&, std::uint64_t offset)
    // for every message recognised, in stream order; offset = stream position of its type byte,
    // counted from the first byte ever fed.
    template <typename OnMessage>
    void feed(ByteSpan bytes, OnMessage&& onMessage);
    // End of stream: the held bytes are scanned as at the end of a whole stream (a message cut
    // by the end counts as skipped, but complete messages behind its type byte are still found).
    // A later feed() continues the offsets as if the streams were joined.
    template <typename OnMessage>
    void finish(OnMessage&& onMessage);
    [[nodiscard]] std::uint64_t skippedBytes() const { return m_skipped; }  // not in any message
    [[nodiscard]] std::uint64_t messageCount() const { return m_messages; }
    // Bytes waiting for the rest of a message (the first is its type byte).
    [[nodiscard]] std::size_t heldBytes() const { return m_heldCount; }
    void reset();

  private:
    // What the stream allows at one position, looking only at the bytes available so far.
    enum class Step { Skip, Message, NeedMore };
    // Classifies the position `pos` of the virtual stream held bytes + `bytes`; on Message,
    // `message` holds the decoded message.
    Step examine(ByteSpan bytes, std::size_t pos, LiveMessage& message);
    // Keeps the virtual stream's bytes from `pos` to its end as the held bytes.
    void hold(ByteSpan bytes, std::size_t pos);
    [[nodiscard]] std::uint8_t byteAt(ByteSpan bytes, std::size_t pos) const {
        return pos < m_heldCount ? m_held[pos] : bytes[pos - m_heldCount];
    }

    std::array<std::uint8_t, kMaxMessageLength> m_held{};  // a cut message, type byte first
    std::array<std::uint8_t, kMaxMessageLength> m_work{};  // one message joined from two pieces
    std::size_t m_heldCount = 0;
    std::uint64_t m_base = 0;  // stream offset of the first held byte (or of the next byte fed)
    std::uint64_t m_skipped = 0;
    std::uint64_t m_messages = 0;
};

template <typename OnMessage>
void StreamScanner::feed(ByteSpan bytes, OnMessage&& onMessage) {
    const std::size_t held = m_heldCount;
    LiveMessage message;
    std::size_t pos = 0;  // in the virtual stream: held bytes, then `bytes`

    // Positions inside the held bytes, where a message may straddle the two parts.
    while (pos < held) {
        switch (examine(bytes, pos, message)) {
            case Step::Skip:
                ++m_skipped;
                ++pos;
                break;
            case Step::Message:
                ++m_messages;
                onMessage(static_cast<const LiveMessage&>(message), m_base + pos);
                pos += static_cast<std::size_t>(message.Length);
                break;
            case Step::NeedMore:
                hold(bytes, pos);
                return;
        }
    }

    // Positions in `bytes` from which 16 bytes are readable: enough for the type byte, Block's
    // count byte and any fixed-length message, so the piece alone decides. A Block that runs past
    // the end of `bytes` is left to the last bytes' loop.
    const fast::StartTable& starts = fast::Starts();
    const std::uint8_t* const data = bytes.data();
    const std::size_t n = bytes.size();
    const std::uint64_t base = m_base + held;
    std::size_t i = pos - held;
    while (i + fast::kReadWidth <= n) {
        const std::uint8_t* const p = data + i;
        const fast::StartByte& entry = starts[*p];
        if (entry.decoder == fast::Decoder::None) {
            // Noise: move to the next byte that may start a message.
            const std::size_t gap = std::max<std::size_t>(fast::NextStartWithin16(p), 1);
            m_skipped += gap;
            i += gap;
            continue;
        }
        std::size_t length = entry.length;
        bool valid = false;
        if (entry.decoder == fast::Decoder::Block) {
            length = std::size_t{p[1]} + 3;
            if (i + length > n) break;
            valid = fast::ChecksumMatches(p, length);
        } else {
            valid = fast::ChecksumMatches16(p, length);
        }
        if (!valid) {
            ++m_skipped;
            ++i;
            continue;
        }
        // The length again, from a branch on the decoder: see StartTable::lengthOf.
        length = fast::DecodeChecked(p, starts, entry, message);
        ++m_messages;
        onMessage(static_cast<const LiveMessage&>(message), base + i);
        i += length;
    }

    // The last bytes: a message may be cut by the end of the piece.
    m_base += held;
    m_heldCount = 0;
    while (i < n) {
        switch (examine(bytes, i, message)) {
            case Step::Skip:
                ++m_skipped;
                ++i;
                break;
            case Step::Message:
                ++m_messages;
                onMessage(static_cast<const LiveMessage&>(message), m_base + i);
                i += static_cast<std::size_t>(message.Length);
                break;
            case Step::NeedMore:
                hold(bytes, i);
                return;
        }
    }
    m_base += n;
}

template <typename OnMessage>
void StreamScanner::finish(OnMessage&& onMessage) {
    const ByteSpan rest(m_held.data(), m_heldCount);
    for (std::size_t pos = 0; pos < rest.size();) {
        const LiveMessage message = DecodeLiveMessage(rest, static_cast<std::int32_t>(pos));
        if (message.TypeCode < 0) {
            ++m_skipped;
        } else {
            ++m_messages;
            onMessage(message, m_base + pos);
        }
        pos += static_cast<std::size_t>(message.Length);
    }
    m_base += rest.size();
    m_heldCount = 0;
}

}  // namespace live
