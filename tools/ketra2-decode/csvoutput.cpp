// SPDX-License-Identifier: GPL-3.0-or-later
#include "csvoutput.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "live/fastdecode.h"

namespace {
constexpr std::size_t kFlushAt = 64 * 1024;
// offset (20 digits), type, length, three values, commas and the newline.
constexpr std::size_t kMaxRowChars = 20 + 2 * 11 + live::kMaxValues * (1 + csv::kMaxValueChars) + 3;
// The fixed-size copies of a row's pieces may write this far past its end.
constexpr std::size_t kCopySlack = 32;

template <typename T>
char* appendInteger(char* out, T value) {
    return std::to_chars(out, out + 20, value).ptr;
}

// Up to three digits, then "." and `digits` decimals of `fraction` without trailing zeros (no
// point when fraction is 0); padded to 16 chars so that one copy writes it.
struct Piece {
    std::array<char, 16> chars{};
    std::uint8_t size = 0;
};

constexpr Piece fractionText(std::uint64_t fraction, int digits) {
    Piece piece;
    if (fraction == 0) return piece;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    piece.chars[0] = '.';
    for (int k = digits; k >= 1; --k) {
        piece.chars[static_cast<std::size_t>(k)] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    piece.size = static_cast<std::uint8_t>(digits + 1);
    return piece;
}

template <std::size_t N>
constexpr std::array<Piece, N> wholeTexts() {
    std::array<Piece, N> texts{};
    for (std::size_t n = 0; n < N; ++n) {
        Piece& piece = texts[n];
        std::size_t size = n >= 100 ? 3 : n >= 10 ? 2 : 1;
        piece.size = static_cast<std::uint8_t>(size);
        for (std::size_t rest = n; size > 0; rest /= 10) {
            piece.chars[--size] = static_cast<char>('0' + rest % 10);
        }
    }
    return texts;
}

// Volts 0 .. 65 and g 0 .. 127.
constexpr std::array<Piece, 128> kWholeText = wholeTexts<128>();
// ".001" .. ".999" by millivolts % 1000.
constexpr std::array<Piece, 1000> kMilliText = [] {
    std::array<Piece, 1000> texts{};
    for (std::uint64_t n = 0; n < texts.size(); ++n) texts[n] = fractionText(n, 3);
    return texts;
}();
// ".00390625" .. ".99609375" by units % 256 (1/256 = 0.00390625: eight decimals).
constexpr std::array<Piece, 256> kUnit256Text = [] {
    std::array<Piece, 256> texts{};
    for (std::uint64_t n = 0; n < texts.size(); ++n) texts[n] = fractionText(n * 390625U, 8);
    return texts;
}();

char* appendPiece(char* out, const Piece& piece) {
    std::memcpy(out, piece.chars.data(), piece.chars.size());
    return out + piece.size;
}

// ",type,length," of every fixed-length type, ",type," of Block (its length follows), by the
// type byte; empty for bytes that start no message.
constexpr std::array<Piece, 256> kTypeText = [] {
    std::array<Piece, 256> texts{};
    constexpr std::array<Piece, 256> kNumber = wholeTexts<256>();
    for (const live::MessageTypeInfo& info : live::kMessageTypeTable) {
        Piece& piece = texts[static_cast<std::size_t>(info.code)];
        const auto add = [&piece](const Piece& part) {
            for (std::size_t k = 0; k < part.size; ++k) piece.chars[piece.size++] = part.chars[k];
        };
        piece.chars[piece.size++] = ',';
        add(kNumber[static_cast<std::size_t>(info.code)]);
        piece.chars[piece.size++] = ',';
        if (info.length != 0) {
            add(kNumber[static_cast<std::size_t>(info.length)]);
            piece.chars[piece.size++] = ',';
        }
    }
    return texts;
}();

// Block lengths 3 .. 258 followed by ",".
constexpr std::array<Piece, live::kMaxMessageLength + 1> kLengthText = [] {
    std::array<Piece, live::kMaxMessageLength + 1> texts{};
    constexpr std::array<Piece, live::kMaxMessageLength + 1> kNumber =
        wholeTexts<live::kMaxMessageLength + 1>();
    for (std::size_t n = 0; n < texts.size(); ++n) {
        texts[n] = kNumber[n];
        texts[n].chars[texts[n].size++] = ',';
    }
    return texts;
}();

// What follows the first value: the separators and the other values, as many as the type has.
char* appendRest(char* out, int valueCount, const std::array<double, live::kMaxValues>& values) {
    if (valueCount == 1) {
        std::memcpy(out, ",,\n", 3);
        return out + 3;
    }
    *out++ = ',';
    out = std::to_chars(out, out + csv::kMaxValueChars, values[1]).ptr;
    *out++ = ',';
    if (valueCount == 3) out = std::to_chars(out, out + csv::kMaxValueChars, values[2]).ptr;
    *out++ = '\n';
    return out;
}
}  // namespace

namespace csv {

char* AppendMillivolts(char* out, std::uint32_t millivolts) {
    out = appendPiece(out, kWholeText[millivolts / 1000]);
    return appendPiece(out, kMilliText[millivolts % 1000]);
}

char* AppendAcceleration(char* out, std::uint32_t units256, bool negative) {
    if (negative) *out++ = '-';
    out = appendPiece(out, kWholeText[units256 >> 8U]);
    return appendPiece(out, kUnit256Text[units256 & 0xFFU]);
}

char* AppendValue(char* out, int typeCode, double value) {
    using live::fast::Decoder;
    const Decoder decoder = typeCode >= 0 && typeCode <= 255
                                ? live::fast::kStarts[static_cast<std::size_t>(typeCode)].decoder
                                : Decoder::None;
    // The integer is taken back from the value and used only when it gives the value exactly.
    if (decoder == Decoder::Analogue && value >= 0.0 && value <= 65.535) {
        const auto millivolts = static_cast<std::uint32_t>(value * 1000.0 + 0.5);
        if (static_cast<double>(millivolts) / 1000.0 == value) {
            return AppendMillivolts(out, millivolts);
        }
    } else if (decoder == Decoder::Accelerations && std::fabs(value) < 128.0) {
        const double magnitude = std::fabs(value);
        const auto units = static_cast<std::uint32_t>(magnitude * 256.0);
        if (static_cast<double>(units) / 256.0 == magnitude) {
            return AppendAcceleration(out, units, std::signbit(value));
        }
    }
    return std::to_chars(out, out + kMaxValueChars, value).ptr;
}

namespace {
constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kDigitBase = 246;  // the byte of digit d is d + 246
constexpr std::uint64_t kLowDivisor = 100'000'000;
}  // namespace

void OffsetText::reset(std::uint64_t offset) {
    m_offset = offset;
    std::uint64_t low = offset % kLowDivisor;
    m_low = 0;
    for (int k = 0; k < 8; ++k, low /= 10) m_low |= (low % 10 + kDigitBase) << (8 * k);
    const std::uint64_t high = offset / kLowDivisor;
    m_highSize = high == 0
                     ? 0
                     : static_cast<std::size_t>(
                           std::to_chars(m_high.data(), m_high.data() + m_high.size(), high).ptr -
                           m_high.data());
}

char* OffsetText::append(char* out, std::uint64_t offset) {
    const std::uint64_t step = offset - m_offset;
    std::uint64_t low = 0;
    // A step below 100 as its two digits in the two lowest bytes; the sum overflows when the
    // decimal carry leaves the eighth digit.
    if (offset < m_offset || step >= 100 ||
        __builtin_add_overflow(m_low, (step / 10) << 8 | step % 10, &low)) {
        reset(offset);
        low = m_low;
    } else {
        // A byte that carried out holds its digit as it is (0..9): back to d + 246.
        low += ((~low & (kEveryByte << 7)) >> 7) * kDigitBase;
        m_low = low;
        m_offset = offset;
    }
    // The characters, the first digit first in memory.
    const std::uint64_t text = __builtin_bswap64(low - kEveryByte * (kDigitBase - '0'));
    if (m_highSize == 0) {
        const std::uint64_t nonzero = low ^ (kEveryByte * kDigitBase);  // a byte per digit
        const int digits = nonzero == 0 ? 1 : (63 - std::countl_zero(nonzero)) / 8 + 1;
        const std::uint64_t shown = text >> (8 * (8 - digits));
        std::memcpy(out, &shown, sizeof shown);
        return out + digits;
    }
    std::memcpy(out, m_high.data(), m_high.size());
    std::memcpy(out + m_highSize, &text, sizeof text);
    return out + m_highSize + sizeof text;
}

}  // namespace csv

CsvOutput::CsvOutput(fileio::FileWriter& out)
    : m_out(out), m_pending(std::make_unique<char[]>(kFlushAt + kMaxRowChars + kCopySlack)) {}

void CsvOutput::writeHeader() {
    constexpr std::string_view kHeader = "offset,type,length,v0,v1,v2\n";
    kHeader.copy(m_pending.get() + m_used, kHeader.size());
    m_used += kHeader.size();
    flush();
}

void CsvOutput::feed(live::ByteSpan bytes) {
    if (failed()) return;
    m_scanner.feedViews(bytes, [this](const live::fast::MessageView& m, std::uint64_t offset) {
        appendRow(m, offset);
    });
}

void CsvOutput::finish() {
    if (failed()) return;
    m_scanner.finishViews(
        [this](const live::fast::MessageView& m, std::uint64_t offset) { appendRow(m, offset); });
}

bool CsvOutput::flush() {
    if (!failed() && m_used != 0) {
        m_writeResult = m_out.write(std::string_view(m_pending.get(), m_used));
    }
    m_used = 0;
    return !failed();
}

std::string CsvOutput::summary() const {
    return std::to_string(m_scanner.messageCount()) + " messages, " +
           std::to_string(m_scanner.skippedBytes()) + " bytes skipped";
}

void CsvOutput::appendRow(const live::fast::MessageView& message, std::uint64_t offset) {
    using live::fast::Decoder;
    char* out = m_offsetText.append(m_pending.get() + m_used, offset);
    const std::uint8_t* const bytes = message.bytes();
    out = appendPiece(out, kTypeText[bytes[0]]);
    switch (message.decoder()) {
        case Decoder::Analogue:
            // The payload's millivolts: the text of the decoded volts, without the division.
            out = csv::AppendMillivolts(out, live::fast::Read16(bytes + 1));
            std::memcpy(out, ",,\n", 3);
            out += 3;
            break;
        case Decoder::Accelerations: {
            // Sign-magnitude 1/256 g, bit 7 SET positive: the texts of the decoded values.
            for (std::size_t k = 1; k <= 3; k += 2) {
                const std::uint32_t units = ((bytes[k] & 0x7FU) << 8U) | bytes[k + 1];
                out = csv::AppendAcceleration(out, units, (bytes[k] & 0x80U) == 0);
                *out++ = ',';
            }
            *out++ = '\n';
            break;
        }
        default: {
            if (message.decoder() == Decoder::Block)
                out = appendPiece(out, kLengthText[message.length()]);
            const std::array<double, live::kMaxValues> values = message.values();
            out = std::to_chars(out, out + csv::kMaxValueChars, values[0]).ptr;
            out = appendRest(out, message.valueCount(), values);
            break;
        }
    }
    m_used = static_cast<std::size_t>(out - m_pending.get());
    if (m_used >= kFlushAt) flush();
}
