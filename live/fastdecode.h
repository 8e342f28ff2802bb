// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One message decoded in place, for the stream scanner: the same result, bit for bit, as
// DecodeLiveMessage, for a caller that has already checked that the message's bytes are there.
// A table of 256 entries answers "does this byte start a message, how long is it, how is it
// decoded" with one load; the checksum is a masked sum of 16 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "live/messagetypes.h"
#include "live/protocol.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace live::fast {

// How the payload of a type is turned into values.
enum class Decoder : std::uint8_t {
    None,  // the byte starts no message
    Accelerations,
    Count,
    GpsPosition,
    GpsSpeed,
    Flag,
    Frequency,
    Analogue,
    Block,
};

struct alignas(4) StartByte {
    std::uint8_t length = 0;  // total length; 0 for Block (3 + byte 1) and for None
    std::uint8_t valueCount = 0;
    Decoder decoder = Decoder::None;
};

inline constexpr std::size_t kDecoderCount = static_cast<std::size_t>(Decoder::Block) + 1;

struct StartTable {
    std::array<StartByte, 256> bytes{};  // indexed by the byte
    // Total length of the types of each fixed-length decoder (one length per decoder: it reads a
    // fixed payload), indexed by Decoder; 0 for None and Block. The scanner moves on by this
    // length chosen by a branch on the decoder, not by one loaded for the byte, so that the next
    // position need not wait for the table.
    std::array<std::uint8_t, kDecoderCount> lengthOf{};
    [[nodiscard]] constexpr const StartByte& operator[](std::size_t byte) const {
        return bytes[byte];
    }
};

// Block's length is in its second byte, so the fast path needs this many bytes readable to know
// the length of any message, and a fixed-length message is never longer than this.
inline constexpr std::size_t kReadWidth = 16;

[[nodiscard]] constexpr Decoder DecoderOf(int typeCode) {
    using T = MessageType;
    if (typeCode >= code(T::FirstAnalogue) && typeCode <= code(T::LastAnalogue)) {
        return Decoder::Analogue;
    }
    if (typeCode >= code(T::Frequency2) && typeCode <= code(T::RpmInput)) {
        return Decoder::Frequency;
    }
    switch (typeCode) {
        case code(T::Accelerations):
            return Decoder::Accelerations;
        case code(T::Count):
            return Decoder::Count;
        case code(T::GpsPosition):
            return Decoder::GpsPosition;
        case code(T::GpsSpeed):
            return Decoder::GpsSpeed;
        case code(T::LapBeacon):
        case code(T::TimePulse):
            return Decoder::Flag;
        case code(T::Block):
            return Decoder::Block;
        default:
            return Decoder::None;
    }
}

// The 256 entries from the table of message types (constexpr: usable at compile time where the
// types table is). A fixed-length type whose length differs from the other types of its decoder
// is left out (it starts no message), which the scanner's tests report.
[[nodiscard]] constexpr StartTable MakeStartTable(std::span<const MessageTypeInfo> types) {
    StartTable table{};
    for (const MessageTypeInfo& info : types) {
        if (info.code < 0 || info.code > 255) continue;
        const Decoder decoder = DecoderOf(info.code);
        const auto length = static_cast<std::uint8_t>(info.length);
        std::uint8_t& shared = table.lengthOf[static_cast<std::size_t>(decoder)];
        if (decoder == Decoder::None) continue;
        if (decoder != Decoder::Block) {
            if (length == 0 || length > kReadWidth || (shared != 0 && shared != length)) continue;
            shared = length;
        }
        table.bytes[static_cast<std::size_t>(info.code)] = {
            length, static_cast<std::uint8_t>(info.valueCount), decoder};
    }
    return table;
}

// The table built from the table of message types, at compile time.
inline constexpr StartTable kStarts = MakeStartTable(kMessageTypeTable);

[[nodiscard]] constexpr const StartTable& Starts() {
    return kStarts;
}

// Tick of the frequency inputs' period counter, as DecodeFrequency uses it (single precision).
inline constexpr double kFrequencyTick = static_cast<double>(2.5e-7F);

// Low 8 bits of the sum of p[0 .. count-1].
[[nodiscard]] inline std::uint32_t SumBytes(const std::uint8_t* p, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < count; ++k) sum += p[k];
    return sum & 0xFFU;
}

// 16 bytes of ones then 16 of zeros: from 16 - count, the first count bytes are kept.
alignas(32) inline constexpr std::array<std::uint8_t, 2 * kReadWidth> kKeep = [] {
    std::array<std::uint8_t, 2 * kReadWidth> keep{};
    for (std::size_t k = 0; k < kReadWidth; ++k) keep[k] = 0xFF;
    return keep;
}();

// Low 8 bits of the sum of p[0 .. count-1], count <= 16, reading 16 bytes from p (all readable):
// with 64-bit words, for any processor.
[[nodiscard]] inline std::uint32_t SumBytes16Words(const std::uint8_t* p, std::size_t count) {
    const std::uint8_t* keep = kKeep.data() + (kReadWidth - count);
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t keepA = 0;
    std::uint64_t keepB = 0;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    std::memcpy(&keepA, keep, 8);
    std::memcpy(&keepB, keep + 8, 8);
    a &= keepA;
    b &= keepB;
    // Bytes added pairwise into 16-bit lanes (at most 4 x 255 each), then the lanes into the top.
    constexpr std::uint64_t kLow = 0x00FF00FF00FF00FFULL;
    const std::uint64_t lanes = (a & kLow) + ((a >> 8U) & kLow) + (b & kLow) + ((b >> 8U) & kLow);
    return static_cast<std::uint32_t>((lanes * 0x0001000100010001ULL) >> 48U) & 0xFFU;
}

// The same, with SSE2 where the processor has it.
[[nodiscard]] inline std::uint32_t SumBytes16(const std::uint8_t* p, std::size_t count) {
#if defined(__SSE2__)
    const std::uint8_t* keep = kKeep.data() + (kReadWidth - count);
    const __m128i bytes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep)));
    const __m128i halves = _mm_sad_epu8(bytes, _mm_setzero_si128());  // two sums of 8 bytes
    const auto sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(halves)) +
                     static_cast<std::uint32_t>(_mm_extract_epi16(halves, 4));
    return sum & 0xFFU;
#else
    return SumBytes16Words(p, count);
#endif
}

[[nodiscard]] inline std::uint32_t Read16(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 8U) | p[1];
}

[[nodiscard]] inline std::uint32_t Read24(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 16U) | (std::uint32_t{p[1]} << 8U) | p[2];
}

[[nodiscard]] inline std::uint32_t Read32(const std::uint8_t* p) {
    return (Read16(p) << 16U) | Read16(p + 2);
}

// Sign-magnitude, 1/256 g; bit 7 SET means positive.
[[nodiscard]] inline double Acceleration(const std::uint8_t* p) {
    const double magnitude = static_cast<double>(p[0] & 0x7FU) + static_cast<double>(p[1]) / 256.0;
    return (p[0] & 0x80U) != 0 ? magnitude : -magnitude;
}

// The values of a message whose checksum has been checked, as DecodeLiveMessage gives them
// (unused values 0). p[0] is the type byte.
[[gnu::always_inline]] inline std::array<double, kMaxValues> DecodeValues(const std::uint8_t* p,
                                                                          Decoder decoder) {
    double v0 = 0.0;
    double v1 = 0.0;
    double v2 = 0.0;
    const std::uint8_t* payload = p + 1;
    switch (decoder) {
        case Decoder::Accelerations:
            v0 = Acceleration(payload);      // lateral, g
            v1 = Acceleration(payload + 2);  // longitudinal, g
            break;
        case Decoder::Count:
            v0 = static_cast<double>(Read24(payload));
            break;
        case Decoder::GpsPosition:
            // Signed 32-bit units of 1e-7 degrees; accuracy in mm, via single precision.
            v0 = static_cast<double>(static_cast<std::int32_t>(Read32(payload))) * 1e-7;
            v1 = static_cast<double>(static_cast<std::int32_t>(Read32(payload + 4))) * 1e-7;
            v2 = static_cast<double>(static_cast<float>(Read32(payload + 8))) / 1000.0;
            break;
        case Decoder::GpsSpeed:
            v0 = static_cast<double>(static_cast<float>(Read32(payload))) / 100.0;
            v1 = static_cast<double>(static_cast<float>(Read32(payload + 4))) / 100.0;
            break;
        case Decoder::Flag:
            v0 = payload[0] == 1 ? 1.0 : 0.0;
            break;
        case Decoder::Frequency: {
            const double period = static_cast<double>(Read24(payload)) * kFrequencyTick;
            v0 = period > 0.0 ? 1.0 / period : 0.0;
            break;
        }
        case Decoder::Analogue:
            v0 = static_cast<double>(Read16(payload)) / 1000.0;  // mV to V
            break;
        case Decoder::Block:
            v0 = 1.0;  // payload not interpreted
            break;
        case Decoder::None:
            break;
    }
    return {v0, v1, v2};
}

// Fills `message` from the bytes of a message whose checksum has been checked and returns its
// total length. Every field is written (unused values 0), as DecodeLiveMessage leaves them.
[[gnu::always_inline]] inline std::size_t DecodeChecked(const std::uint8_t* p,
                                                        const StartTable& table,
                                                        const StartByte& entry,
                                                        LiveMessage& message) {
    const std::size_t length = entry.decoder == Decoder::Block
                                   ? std::size_t{p[1]} + 3
                                   : table.lengthOf[static_cast<std::size_t>(entry.decoder)];
    message.Length = static_cast<std::int32_t>(length);
    message.TypeCode = p[0];
    message.ValueCount = entry.valueCount;
    message.Values = DecodeValues(p, entry.decoder);
    return length;
}

// Total length of the message whose type byte is p[0], from the entry and (for Block) p[1];
// 0 when the byte starts no message. p[1] is read only for Block.
[[nodiscard]] inline std::size_t LengthAt(const std::uint8_t* p, const StartByte& entry) {
    if (entry.decoder == Decoder::Block) return std::size_t{p[1]} + 3;
    return entry.length;
}

// Whether p[0 .. length-1] is a message: its last byte is the checksum of the others.
[[nodiscard]] inline bool ChecksumMatches(const std::uint8_t* p, std::size_t length) {
    return SumBytes(p, length - 1) == p[length - 1];
}

// The same, reading 16 bytes from p (all readable); length <= 16.
[[nodiscard]] inline bool ChecksumMatches16(const std::uint8_t* p, std::size_t length) {
    return SumBytes16(p, length - 1) == p[length - 1];
}

// One message found in a stream, its bytes in place: valid while the bytes are. Its values are
// decoded only when asked for, so a caller that needs only the type, the length or the raw
// payload pays for no arithmetic.
class MessageView {
  public:
    constexpr MessageView(const std::uint8_t* bytes, std::size_t length, Decoder decoder,
                          int valueCount)
        : m_bytes(bytes),
          m_length(static_cast<std::uint32_t>(length)),
          m_decoder(decoder),
          m_valueCount(static_cast<std::uint8_t>(valueCount)) {}

    [[nodiscard]] const std::uint8_t* bytes() const { return m_bytes; }  // type byte first
    [[nodiscard]] std::size_t length() const { return m_length; }        // with the checksum
    [[nodiscard]] int typeCode() const { return m_bytes[0]; }
    [[nodiscard]] Decoder decoder() const { return m_decoder; }
    [[nodiscard]] int valueCount() const { return m_valueCount; }
    [[nodiscard, gnu::always_inline]] std::array<double, kMaxValues> values() const {
        return DecodeValues(m_bytes, m_decoder);
    }
    // What DecodeLiveMessage gives for these bytes, bit for bit.
    [[nodiscard, gnu::always_inline]] LiveMessage decode() const {
        LiveMessage message;
        message.Length = static_cast<std::int32_t>(m_length);
        message.TypeCode = m_bytes[0];
        message.Values = values();
        message.ValueCount = m_valueCount;
        return message;
    }

  private:
    const std::uint8_t* m_bytes;
    std::uint32_t m_length;
    Decoder m_decoder;
    std::uint8_t m_valueCount;
};

// The analogue inputs are most of a unit's messages: the scanner recognises them by the range of
// their codes and checks them with a length known at compile time. Every code of the range is
// in the start table with the same length and one value.
inline constexpr std::size_t kAnalogueLength =
    kStarts.lengthOf[static_cast<std::size_t>(Decoder::Analogue)];
static_assert([] {
    for (int c = code(MessageType::FirstAnalogue); c <= code(MessageType::LastAnalogue); ++c) {
        const StartByte& entry = kStarts[static_cast<std::size_t>(c)];
        if (entry.decoder != Decoder::Analogue || entry.length != kAnalogueLength ||
            entry.valueCount != 1) {
            return false;
        }
    }
    return kAnalogueLength >= 2;
}());

[[nodiscard]] constexpr bool IsAnalogueCode(std::uint8_t byte) {
    return static_cast<unsigned>(byte - code(MessageType::FirstAnalogue)) <=
           static_cast<unsigned>(code(MessageType::LastAnalogue) -
                                 code(MessageType::FirstAnalogue));
}

// Whether p[0 .. Length-1] is a message by its checksum, Length fixed at compile time.
// Short messages add their bytes one by one; longer ones read 16 bytes from p (all readable).
template <std::size_t Length>
[[nodiscard]] inline bool ChecksumMatchesFixed(const std::uint8_t* p) {
    static_assert(Length >= 2 && Length <= kReadWidth);
    if constexpr (Length <= 6) {
        std::uint32_t sum = 0;
        for (std::size_t k = 0; k + 1 < Length; ++k) sum += p[k];
        return (sum & 0xFFU) == p[Length - 1];
    } else {
        return ChecksumMatches16(p, Length);
    }
}

// Distance from p to the first of p[0 .. 15] that starts a message by the table, 16 when none
// does: byte by byte, for any processor.
[[nodiscard]] inline std::size_t NextStartWithin16Bytes(const std::uint8_t* p) {
    const StartTable& starts = Starts();
    for (std::size_t k = 0; k < kReadWidth; ++k) {
        if (starts[p[k]].decoder != Decoder::None) return k;
    }
    return kReadWidth;
}

// Distance from p to the first of p[0 .. 15] in the range of type codes, 16 when none is: every
// byte before it starts no message. With SSE2 where the processor has it.
[[nodiscard]] inline std::size_t NextStartWithin16(const std::uint8_t* p) {
#if defined(__SSE2__)
    // Starts are the codes kFirstTypeCode .. kLastTypeCode: (b - first) <= last - first, unsigned.
    const __m128i shifted = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                         _mm_set1_epi8(static_cast<char>(kFirstTypeCode)));
    const __m128i span = _mm_set1_epi8(static_cast<char>(kLastTypeCode - kFirstTypeCode));
    const __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(inRange));
    return mask == 0 ? kReadWidth : static_cast<std::size_t>(__builtin_ctz(mask));
#else
    return NextStartWithin16Bytes(p);
#endif
}

}  // namespace live::fast
