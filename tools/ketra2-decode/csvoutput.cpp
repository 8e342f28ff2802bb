#include "csvoutput.h"

#include <charconv>
#include <cmath>

#include "live/fastdecode.h"

namespace {
constexpr std::size_t kFlushAt = 64 * 1024;
// offset (20 digits), type, length, three values, commas and the newline.
constexpr std::size_t kMaxRowChars = 20 + 2 * 11 + live::kMaxValues * (1 + csv::kMaxValueChars) + 3;

template <typename T>
char* appendInteger(char* out, T value) {
    return std::to_chars(out, out + 20, value).ptr;
}

// `whole`, then "." and the `digits` decimals of `fraction` without trailing zeros (none when
// fraction is 0).
char* appendFixed(char* out, std::uint32_t whole, std::uint64_t fraction, int digits) {
    out = appendInteger(out, whole);
    if (fraction == 0) return out;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    *out++ = '.';
    for (int k = digits - 1; k >= 0; --k) {
        out[k] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return out + digits;
}
}  // namespace

namespace csv {

char* AppendMillivolts(char* out, std::uint32_t millivolts) {
    return appendFixed(out, millivolts / 1000, millivolts % 1000, 3);
}

char* AppendAcceleration(char* out, std::uint32_t units256, bool negative) {
    if (negative) *out++ = '-';
    // 1/256 = 0.00390625: eight decimals.
    return appendFixed(out, units256 >> 8U, std::uint64_t{units256 & 0xFFU} * 390625U, 8);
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

}  // namespace csv

CsvOutput::CsvOutput(fileio::FileWriter& out)
    : m_out(out), m_pending(std::make_unique<char[]>(kFlushAt + kMaxRowChars)) {}

void CsvOutput::writeHeader() {
    constexpr std::string_view kHeader = "offset,type,length,v0,v1,v2\n";
    kHeader.copy(m_pending.get() + m_used, kHeader.size());
    m_used += kHeader.size();
    flush();
}

void CsvOutput::feed(live::ByteSpan bytes) {
    if (failed()) return;
    m_scanner.feed(
        bytes, [this](const live::LiveMessage& m, std::uint64_t offset) { appendRow(m, offset); });
}

void CsvOutput::finish() {
    if (failed()) return;
    m_scanner.finish(
        [this](const live::LiveMessage& m, std::uint64_t offset) { appendRow(m, offset); });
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

void CsvOutput::appendRow(const live::LiveMessage& message, std::uint64_t offset) {
    char* out = m_pending.get() + m_used;
    out = appendInteger(out, offset);
    *out++ = ',';
    out = appendInteger(out, message.TypeCode);
    *out++ = ',';
    out = appendInteger(out, message.Length);
    for (int i = 0; i < live::kMaxValues; ++i) {
        *out++ = ',';
        if (i < message.ValueCount) {
            out = csv::AppendValue(out, message.TypeCode,
                                   message.Values[static_cast<std::size_t>(i)]);
        }
    }
    *out++ = '\n';
    m_used = static_cast<std::size_t>(out - m_pending.get());
    if (m_used >= kFlushAt) flush();
}
