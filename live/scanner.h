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
    // The same, calling onView(const fast::MessageView&, std::uint64_t offset): the message's
    // bytes in place (valid during the call), its values decoded only if the caller asks.
    template <typename OnView>
    void feedViews(ByteSpan bytes, OnView&& onView);
    template <typename OnView>
    void finishViews(OnView&& onView);
    [[nodiscard]] std::uint64_t skippedBytes() const { return m_skipped; }  // not in any message
    [[nodiscard]] std::uint64_t messageCount() const { return m_messages; }
    // Bytes waiting for the rest of a message (the first is its type byte).
    [[nodiscard]] std::size_t heldBytes() const { return m_heldCount; }
    void reset();

  private:
    // What the stream allows at one position, looking only at the bytes available so far.
    enum class Step { Skip, Message, NeedMore };
    // Classifies the position `pos` of the virtual stream held bytes + `bytes`; on Message,
    // `start` points to the message's bytes (in `bytes` or joined in m_work), `entry` to its
    // start table entry and `length` is its length.
    Step examine(ByteSpan bytes, std::size_t pos, const std::uint8_t*& start,
                 const fast::StartByte*& entry, std::size_t& length);
    // Scans `bytes` from `i` while 16 bytes are readable from the position (and a Block lies
    // wholly in `bytes`); returns the first position left. `base` is the stream offset of
    // bytes[0].
    template <typename OnView>
    std::size_t scanReadable(ByteSpan bytes, std::size_t i, std::uint64_t base, OnView& onView);
    // A message of a fixed-length decoder at p = bytes + i (its checksum checked), its length
    // known at compile time.
    template <fast::Decoder D, typename OnView>
    [[gnu::always_inline]] inline void acceptFixed(const std::uint8_t* p, std::size_t& i,
                                                   std::uint64_t base, int valueCount,
                                                   std::uint64_t& messages, std::uint64_t& skipped,
                                                   OnView& onView);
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
    feedViews(
        bytes, [&onMessage](const fast::MessageView& view, std::uint64_t offset)
                   __attribute__((always_inline)) {
                       const LiveMessage message = view.decode();
                       onMessage(message, offset);
                   });
}

template <typename OnMessage>
void StreamScanner::finish(OnMessage&& onMessage) {
    finishViews([&onMessage](const fast::MessageView& view, std::uint64_t offset)
                    __attribute__((always_inline)) {
                        const LiveMessage message = view.decode();
                        onMessage(message, offset);
                    });
}

template <typename OnView>
void StreamScanner::feedViews(ByteSpan bytes, OnView&& onView) {
    const std::size_t held = m_heldCount;
    std::size_t pos = 0;  // in the virtual stream: held bytes, then `bytes`
    const std::uint8_t* start = nullptr;
    const fast::StartByte* entry = nullptr;
    std::size_t length = 0;

    // Positions inside the held bytes, where a message may straddle the two parts.
    while (pos < held) {
        switch (examine(bytes, pos, start, entry, length)) {
            case Step::Skip:
                ++m_skipped;
                ++pos;
                break;
            case Step::Message:
                ++m_messages;
                onView(fast::MessageView(start, length, entry->decoder, entry->valueCount),
                       m_base + pos);
                pos += length;
                break;
            case Step::NeedMore:
                hold(bytes, pos);
                return;
        }
    }

    std::size_t i = scanReadable(bytes, pos - held, m_base + held, onView);

    // The last bytes: a message may be cut by the end of the piece.
    m_base += held;
    m_heldCount = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        switch (examine(bytes, i, start, entry, length)) {
            case Step::Skip:
                ++m_skipped;
                ++i;
                break;
            case Step::Message:
                ++m_messages;
                onView(fast::MessageView(start, length, entry->decoder, entry->valueCount),
                       m_base + i);
                i += length;
                break;
            case Step::NeedMore:
                hold(bytes, i);
                return;
        }
    }
    m_base += n;
}

template <fast::Decoder D, typename OnView>
void StreamScanner::acceptFixed(const std::uint8_t* p, std::size_t& i, std::uint64_t base,
                                int valueCount, std::uint64_t& messages, std::uint64_t& skipped,
                                OnView& onView) {
    constexpr std::size_t kLength = fast::kStarts.lengthOf[static_cast<std::size_t>(D)];
    // The counts as they stand, for a caller that reads them during the call.
    m_messages = ++messages;
    m_skipped = skipped;
    onView(fast::MessageView(p, kLength, D, valueCount), base + i);
    i += kLength;
}

template <typename OnView>
std::size_t StreamScanner::scanReadable(ByteSpan bytes, std::size_t i, std::uint64_t base,
                                        OnView& onView) {
    using fast::Decoder;
    const fast::StartTable& starts = fast::Starts();
    const std::uint8_t* const data = bytes.data();
    const std::size_t n = bytes.size();
    // Counted in registers; the members get them before every call and at the end.
    std::uint64_t messages = m_messages;
    std::uint64_t skipped = m_skipped;
    while (i + fast::kReadWidth <= n) {
        const std::uint8_t* const p = data + i;
        const fast::StartByte& found = starts[*p];
        if (found.decoder == Decoder::None) {
            // Noise: move to the next byte that may start a message.
            const std::size_t gap = std::max<std::size_t>(fast::NextStartWithin16(p), 1);
            skipped += gap;
            i += gap;
            continue;
        }
        if (found.decoder == Decoder::Block) {
            const std::size_t length = std::size_t{p[1]} + 3;
            if (i + length > n) break;  // left to the last bytes' loop
            if (!fast::ChecksumMatches(p, length)) {
                ++skipped;
                ++i;
                continue;
            }
            m_messages = ++messages;
            m_skipped = skipped;
            onView(fast::MessageView(p, length, Decoder::Block, found.valueCount), base + i);
            i += length;
            continue;
        }
        // The checksum before any branch on the type, so that noise, which fails it, takes the
        // same branches whatever its bytes.
        if (!fast::ChecksumMatches16(p, found.length)) {
            ++skipped;
            ++i;
            continue;
        }
        // A message. Each decoder's branch moves on by a length known at compile time, so that
        // the next position does not wait for the table's load; most are analogue inputs.
        if (fast::IsAnalogueCode(*p)) {
            acceptFixed<Decoder::Analogue>(p, i, base, 1, messages, skipped, onView);
            continue;
        }
        switch (found.decoder) {
            case Decoder::Accelerations:
                acceptFixed<Decoder::Accelerations>(p, i, base, found.valueCount, messages, skipped,
                                                    onView);
                break;
            case Decoder::Count:
                acceptFixed<Decoder::Count>(p, i, base, found.valueCount, messages, skipped,
                                            onView);
                break;
            case Decoder::GpsPosition:
                acceptFixed<Decoder::GpsPosition>(p, i, base, found.valueCount, messages, skipped,
                                                  onView);
                break;
            case Decoder::GpsSpeed:
                acceptFixed<Decoder::GpsSpeed>(p, i, base, found.valueCount, messages, skipped,
                                               onView);
                break;
            case Decoder::Flag:
                acceptFixed<Decoder::Flag>(p, i, base, found.valueCount, messages, skipped, onView);
                break;
            case Decoder::Frequency:
                acceptFixed<Decoder::Frequency>(p, i, base, found.valueCount, messages, skipped,
                                                onView);
                break;
            case Decoder::Analogue:  // taken above
                acceptFixed<Decoder::Analogue>(p, i, base, found.valueCount, messages, skipped,
                                               onView);
                break;
            case Decoder::None:  // taken above
            case Decoder::Block:
                break;
        }
    }
    m_messages = messages;
    m_skipped = skipped;
    return i;
}

template <typename OnView>
void StreamScanner::finishViews(OnView&& onView) {
    const fast::StartTable& starts = fast::Starts();
    const ByteSpan rest(m_held.data(), m_heldCount);
    for (std::size_t pos = 0; pos < rest.size();) {
        const LiveMessage message = DecodeLiveMessage(rest, static_cast<std::int32_t>(pos));
        const auto length = static_cast<std::size_t>(message.Length);
        if (message.TypeCode < 0) {
            ++m_skipped;
        } else {
            ++m_messages;
            const fast::StartByte& entry = starts[rest[pos]];
            onView(fast::MessageView(&rest[pos], length, entry.decoder, entry.valueCount),
                   m_base + pos);
        }
        pos += length;
    }
    m_base += rest.size();
    m_heldCount = 0;
}

}  // namespace live
