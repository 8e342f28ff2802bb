#include "csvoutput.h"

#include <array>
#include <charconv>

namespace {
constexpr std::size_t kFlushAt = 64 * 1024;

template <typename T>
void appendNumber(std::string& out, T value) {
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), result.ptr);
}
}  // namespace

void CsvOutput::writeHeader() {
    m_pending += "offset,type,length,v0,v1,v2\n";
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
    if (!failed() && !m_pending.empty()) m_writeResult = m_out.write(m_pending);
    m_pending.clear();
    return !failed();
}

std::string CsvOutput::summary() const {
    return std::to_string(m_scanner.messageCount()) + " messages, " +
           std::to_string(m_scanner.skippedBytes()) + " bytes skipped";
}

void CsvOutput::appendRow(const live::LiveMessage& message, std::uint64_t offset) {
    appendNumber(m_pending, offset);
    m_pending += ',';
    appendNumber(m_pending, message.TypeCode);
    m_pending += ',';
    appendNumber(m_pending, message.Length);
    for (int i = 0; i < live::kMaxValues; ++i) {
        m_pending += ',';
        // Shortest text that reads back to the same double.
        if (i < message.ValueCount)
            appendNumber(m_pending, message.Values[static_cast<std::size_t>(i)]);
    }
    m_pending += '\n';
    if (m_pending.size() >= kFlushAt) flush();
}
