// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/capture.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace session {

namespace {

// Slicing-by-8 tables of the reflected polynomial 0xEDB88320.
constexpr std::array<std::array<std::uint32_t, 256>, 8> makeCrcTables() {
    // t[0] holds the CRC step for one byte; t[k] holds it for that byte followed by k zero bytes,
    // which lets eight bytes be looked up at once and combined by XOR.
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // One turn per bit, lowest bit first, as the reflected form requires.
        for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
}

constexpr auto kCrcTables = makeCrcTables();

void putLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    // Lowest byte first: 0x1234 in 2 bytes becomes 34 12. Bits above the given width are dropped.
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

std::int64_t steadyNanos() {
    // The steady clock does not jump when the system time is set, so differences between two
    // readings remain true durations.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Magic 8, version 2, header length 2, start time 8, speed 4, name length 2 and CRC 4 make 30.
constexpr std::size_t kHeaderFixedBytes = 30;  // without the device name

}  // namespace

std::uint32_t Crc32(ByteSpan bytes, std::uint32_t crc) {
    const auto& t = kCrcTables;
    // Undoes the inversion of the return below, so an earlier result passed as crc continues the
    // sum: Crc32(b, Crc32(a)) equals the CRC of a followed by b.
    crc = ~crc;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
        // The running CRC goes into the first four bytes only. The first byte has seven more after
        // it in the block and so uses t[7], the last uses t[0].
        const std::uint32_t a = crc ^ detail::le32(p);
        const std::uint32_t b = detail::le32(p + 4);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

bool FileSink::write(ByteSpan bytes) {
    if (bytes.empty()) return true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size()) return true;
    // errno must be read before another library call can change it.
    m_error = std::strerror(errno);
    return false;
}

bool FileSink::flush() {
    if (std::fflush(m_file) == 0) return true;
    m_error = std::strerror(errno);
    return false;
}

bool CaptureWriter::start(const CaptureHeader& header) {
    // Sets the zero point of all record times, so it comes before the header and any append.
    m_startSteadyNanos = steadyNanos();
    return writeHeader(header);
}

std::int64_t CaptureWriter::nowMicros() const {
    return (steadyNanos() - m_startSteadyNanos) / 1000;
}

bool CaptureWriter::writeHeader(const CaptureHeader& header) {
    if (failed()) return false;
    // A longer name is cut to the limit that the parser enforces; it would otherwise take the
    // header for damaged.
    const std::size_t nameBytes = std::min(header.device.size(), kMaxDeviceNameBytes);
    std::vector<std::uint8_t> out(std::begin(kCaptureMagic), std::end(kCaptureMagic));
    putLe(out, kCaptureVersion, 2);
    // The length counts the whole header, from the magic to the CRC: 35 for a name of 5 bytes.
    putLe(out, kHeaderFixedBytes + nameBytes, 2);
    putLe(out, static_cast<std::uint64_t>(header.wallClockStartMicros), 8);
    putLe(out, header.bitsPerSecond, 4);
    putLe(out, nameBytes, 2);
    out.insert(out.end(), header.device.begin(),
               header.device.begin() + static_cast<std::ptrdiff_t>(nameBytes));
    // The CRC is computed before its own bytes are appended, so it covers everything from the
    // magic to the name.
    putLe(out, Crc32(out), 4);
    m_started = true;
    m_lastFlush = 0;
    m_lastTime = 0;
    if (!put(out)) return false;
    // The header is flushed at once, without waiting for the flush interval.
    return flush();
}

bool CaptureWriter::append(ByteSpan bytes) {
    return appendAt(nowMicros(), bytes);
}

bool CaptureWriter::appendAt(std::int64_t micros, ByteSpan bytes) {
    if (failed()) return false;
    if (!m_started) {
        m_error = "the capture was not started";
        return false;
    }
    // Times in the file never go back: a block given 400 after one at 500 is recorded at 500.
    micros = std::max(micros, m_lastTime);
    m_lastTime = micros;
    // A long block becomes several records with the same time. An empty block writes none, which
    // matters because the parser takes a record of length 0 as damaged.
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), kMaxRecordBytes);
        m_record.clear();
        putLe(m_record, static_cast<std::uint64_t>(micros), 8);
        putLe(m_record, count, 4);
        m_record.insert(m_record.end(), bytes.begin(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(count));
        // Covers the time and the length as well as the data.
        putLe(m_record, Crc32(m_record), 4);
        if (!put(m_record)) return false;
        // Counts the data alone; m_fileBytes also grows by the 8 + 4 + 4 = 16 bytes round it.
        m_streamBytes += count;
        m_unflushed = true;
        bytes = bytes.subspan(count);
    }
    return flushIfDueAt(micros);
}

bool CaptureWriter::flushIfDue() {
    return flushIfDueAt(nowMicros());
}

bool CaptureWriter::flushIfDueAt(std::int64_t micros) {
    if (failed()) return false;
    // With nothing waiting this succeeds without moving m_lastFlush, so data arriving after a long
    // pause is flushed at once.
    if (!m_unflushed || micros - m_lastFlush < m_flushInterval) return true;
    m_lastFlush = micros;
    return flush();
}

bool CaptureWriter::flush() {
    if (failed()) return false;
    if (!m_sink.flush()) return fail("cannot write the capture");
    m_unflushed = false;
    return true;
}

bool CaptureWriter::put(ByteSpan bytes) {
    if (!m_sink.write(bytes)) return fail("cannot write the capture");
    // Bytes count only after the sink has accepted the whole block.
    m_fileBytes += bytes.size();
    return true;
}

bool CaptureWriter::fail(const char* what) {
    const std::string reason = m_sink.errorText();
    m_error = reason.empty() ? std::string(what) : std::string(what) + ": " + reason;
    return false;
}

std::string DescribeStatus(ReadStatus status, int version, std::uint64_t fileOffset,
                           std::uint64_t dropped) {
    // Each number belongs to one status: dropped to TornTail, version to UnsupportedVersion and
    // fileOffset to DamagedRecord. The return after the switch serves values outside the
    // enumeration.
    switch (status) {
        case ReadStatus::Ok:
            return "read completely";
        case ReadStatus::TornTail:
            return "the recording stopped in the middle of a write: its last " +
                   std::to_string(dropped) + " bytes are incomplete and were left out";
        case ReadStatus::DamagedTransfer:
            return "not a readable capture: its first bytes were changed in transfer (line "
                   "endings converted, or the top bit of each byte cleared); copy the file as "
                   "binary";
        case ReadStatus::UnsupportedVersion:
            return "capture format version " + std::to_string(version) +
                   ", but this program reads version " + std::to_string(kCaptureVersion);
        case ReadStatus::DamagedHeader:
            return "damaged capture header (its lengths or its CRC do not match)";
        case ReadStatus::DamagedRecord:
            return "damaged record at byte " + std::to_string(fileOffset) +
                   " (its length or its CRC do not match); the bytes before it were read";
    }
    return "unknown status";
}

// Needs at least one pending byte and may run again as more arrive: while the bytes so far still
// fit a capture, it returns with the stage unchanged.
void CaptureParser::examineMagic() {
    // The first four bytes tell a capture from a raw stream (whose first byte is never 0x89 in
    // a message), also one whose top bits were cleared in transfer (0x09 first); the last four
    // catch converted line endings. "09 4B 32 43" also begins a valid count message (type 9, its
    // checksum C9 next): a capture with cleared top bits goes on with the magic's CR or, its
    // line endings converted too, LF.
    const auto matches = [this](std::uint8_t first) {
        if (m_pending[0] != first) return false;
        // Compares just the bytes that are there, so a short start counts as a match for now.
        for (std::size_t k = 1; k < m_pending.size() && k < 4; ++k) {
            if (m_pending[k] != kCaptureMagic[k]) return false;
        }
        return true;
    };
    const bool stripped = matches(kCaptureMagic[0] & 0x7F);
    // With fewer than five bytes this cannot be decided yet, and the size check further down waits
    // for more.
    if (stripped && m_pending.size() >= 5 && m_pending[4] != '\r' && m_pending[4] != '\n') {
        m_info.format = CaptureFormat::Raw;
        m_stage = Stage::Raw;
        return;
    }
    if (!matches(kCaptureMagic[0]) && !stripped) {
        m_info.format = CaptureFormat::Raw;
        m_stage = Stage::Raw;
        return;
    }
    if (m_pending.size() < sizeof kCaptureMagic) return;
    m_info.format = CaptureFormat::Capture;
    if (stripped || std::memcmp(m_pending.data(), kCaptureMagic, sizeof kCaptureMagic) != 0) {
        stop(ReadStatus::DamagedTransfer);
        return;
    }
    // Magic, version and header length: 8 + 2 + 2.
    m_need = 12;
    m_stage = Stage::HeaderLength;
}

void CaptureParser::examineHeaderLength() {
    m_info.version = le16(m_pending.data() + 8);
    // The version is checked before the length, since the layout after it is known for this
    // version alone.
    if (m_info.version != kCaptureVersion) {
        stop(ReadStatus::UnsupportedVersion);
        return;
    }
    const std::size_t length = le16(m_pending.data() + 10);
    // The length tells where the CRC lies, so it must be in range before the CRC can be checked;
    // the upper limit also bounds how much is collected.
    if (length < kHeaderFixedBytes || length > kHeaderFixedBytes + kMaxDeviceNameBytes) {
        stop(ReadStatus::DamagedHeader);
        return;
    }
    // Counted from the start of the file: the 12 bytes already read stay in m_pending because the
    // CRC covers them.
    m_need = length;
    m_stage = Stage::Header;
}

void CaptureParser::examineHeader() {
    const std::uint8_t* p = m_pending.data();
    const std::size_t nameBytes = le16(p + 24);
    // The two lengths must agree, so that the name, which starts at byte 26, ends exactly where
    // the CRC begins.
    if (kHeaderFixedBytes + nameBytes != m_need ||
        Crc32(ByteSpan(p, m_need - 4)) != detail::le32(p + m_need - 4)) {
        stop(ReadStatus::DamagedHeader);
        return;
    }
    m_info.header.wallClockStartMicros = static_cast<std::int64_t>(detail::le64(p + 12));
    m_info.header.bitsPerSecond = detail::le32(p + 20);
    m_info.header.device.assign(reinterpret_cast<const char*>(p + 26), nameBytes);
    // The header is done with, so the offset moves on to the first record and the buffer starts
    // afresh.
    m_offset += m_pending.size();
    m_pending.clear();
    m_need = detail::kRecordHeadBytes;
    m_stage = Stage::RecordHead;
}

void CaptureParser::examineRecordHead() {
    const std::uint32_t count = detail::le32(m_pending.data() + 8);
    // The CRC comes after the data and cannot vouch for the length yet, so the writer's own limits
    // are applied first.
    if (count == 0 || count > kMaxRecordBytes) {
        stop(ReadStatus::DamagedRecord);
        return;
    }
    m_recordMicros = ReadMicros(detail::le64(m_pending.data()));
    m_recordLength = count;
    // The size of the whole record including its head, which stays in m_pending for the CRC.
    m_need = detail::kRecordOverhead + count;
    m_stage = Stage::RecordBody;
}

bool CaptureParser::checkRecord() {
    // Expects the complete record in m_pending, with the CRC in its last four bytes.
    const std::size_t body = m_pending.size() - 4;
    if (Crc32(ByteSpan(m_pending.data(), body)) != detail::le32(m_pending.data() + body)) {
        stop(ReadStatus::DamagedRecord);
        return false;
    }
    return true;
}

}  // namespace session
