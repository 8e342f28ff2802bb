// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Capture files: every byte read from the serial line, exactly, with the monotonic time of the
// read that brought it, behind a header with the wall-clock start, the device and the line speed.
// The format (version 1, extension ".k2cap") is described in docs/formats.md, "Capture files".
//
// All fields are little-endian. A file is the header, then records:
//
//   header  magic 89 4B 32 43 0D 0A 1A 0A ("\x89K2C\r\n\x1a\n"), u16 version (1),
//           u16 header length H (30 + n), i64 wall-clock start (microseconds since
//           1970-01-01 UTC), u32 line speed (bit/s, 0 unknown), u16 n, n bytes device name
//           (UTF-8), u32 CRC-32 of the header's bytes before it
//   record  u64 read time (microseconds since the start), u32 byte count c (1 to 65536),
//           c bytes as read, u32 CRC-32 of the record's bytes before it
//
// A file that does not start with the magic is read as a raw byte stream (what
// `ketra2-sim --output` or any serial logger writes). A file that starts with the magic changed
// in transfer (top bits cleared, line endings converted) is told apart by more than its first
// four bytes: "09 4B 32 43" also begins a valid count message, and a stream of valid messages
// is a raw stream.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace session {

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::uint8_t kCaptureMagic[8] = {0x89, 'K', '2', 'C', '\r', '\n', 0x1A, '\n'};
inline constexpr int kCaptureVersion = 1;
inline constexpr const char* kCaptureExtension = ".k2cap";
inline constexpr std::size_t kMaxRecordBytes = 65536;  // longer reads are split into records
inline constexpr std::size_t kMaxDeviceNameBytes = 1024;

// CRC-32 (IEEE 802.3, reflected, as zlib's crc32): `crc` is the value over the bytes before.
[[nodiscard]] std::uint32_t Crc32(ByteSpan bytes, std::uint32_t crc = 0);

struct CaptureHeader {
    std::int64_t wallClockStartMicros = 0;  // microseconds since 1970-01-01 UTC
    std::uint32_t bitsPerSecond = 0;        // 0: unknown
    std::string device;                     // "/dev/ttyUSB0"; cut to kMaxDeviceNameBytes
};

// Where a capture's bytes go. The monitor writes through Qt, the tools through a std::FILE*.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // False on failure; errorText() then says why.
    virtual bool write(ByteSpan bytes) = 0;
    // Hands everything written so far to the operating system, so that it survives the
    // writer being killed.
    virtual bool flush() = 0;
    [[nodiscard]] virtual std::string errorText() const = 0;
};

// A sink on a std::FILE* opened for binary writing; the caller keeps ownership of the file.
class FileSink final : public ByteSink {
  public:
    explicit FileSink(std::FILE* file) : m_file(file) {}
    bool write(ByteSpan bytes) override;
    bool flush() override;
    [[nodiscard]] std::string errorText() const override { return m_error; }

  private:
    std::FILE* m_file;
    std::string m_error;  // "No space left on device"
};

// Writes a capture as the bytes arrive. The header is flushed at once; records are flushed when
// the last flush is `flushInterval` old (checked at each append and at each flushIfDue, which
// the owner calls from a timer so that a quiet line is flushed too). After the first failure
// nothing more is written and error() says why; what was flushed before stays readable.
class CaptureWriter {
  public:
    static constexpr std::int64_t kDefaultFlushIntervalMicros = 500000;

    CaptureWriter(ByteSink& sink, std::int64_t flushIntervalMicros = kDefaultFlushIntervalMicros)
        : m_sink(sink), m_flushInterval(flushIntervalMicros) {}

    // Writes and flushes the header; record times count from this call (steady clock).
    bool start(const CaptureHeader& header);
    // Bytes just read; their time is the steady clock's, since start().
    bool append(ByteSpan bytes);
    // Bytes read `micros` after the start (times never go back: an earlier time is taken as the
    // last one written).
    bool appendAt(std::int64_t micros, ByteSpan bytes);
    // Flushes when the last flush is flushInterval old, by the steady clock (or by `micros`).
    bool flushIfDue();
    bool flushIfDueAt(std::int64_t micros);
    bool flush();

    [[nodiscard]] bool failed() const { return !m_error.empty(); }
    [[nodiscard]] const std::string& error() const { return m_error; }
    [[nodiscard]] std::uint64_t bytesWritten() const { return m_fileBytes; }   // file size so far
    [[nodiscard]] std::uint64_t streamBytes() const { return m_streamBytes; }  // bytes recorded
    [[nodiscard]] std::int64_t nowMicros() const;  // steady clock since start()

  private:
    bool writeHeader(const CaptureHeader& header);
    bool put(ByteSpan bytes);
    bool fail(const char* what);

    ByteSink& m_sink;
    std::int64_t m_flushInterval;
    std::int64_t m_startSteadyNanos = 0;
    std::int64_t m_lastFlush = 0;
    std::int64_t m_lastTime = 0;
    bool m_started = false;
    bool m_unflushed = false;
    std::uint64_t m_fileBytes = 0;
    std::uint64_t m_streamBytes = 0;
    std::vector<std::uint8_t> m_record;  // one record, assembled for one write
    std::string m_error;
};

enum class CaptureFormat { Unknown, Capture, Raw };

// What a reader found, and how the input ended.
enum class ReadStatus {
    Ok,                  // the whole input was read
    TornTail,            // the last record was cut (a recorder stopped mid-write): dropped
    DamagedTransfer,     // the magic with changed line endings or top bits: not readable
    UnsupportedVersion,  // a capture of a version this program does not read
    DamagedHeader,       // the header's CRC or lengths do not hold
    DamagedRecord,       // a record's CRC or length does not hold: records before it were read
};

struct CaptureInfo {
    CaptureFormat format = CaptureFormat::Unknown;
    int version = 0;  // capture format version; 0 for raw files
    CaptureHeader header;
};

// The reason, for a message that also names the file: "damaged record at byte 1234 (its length
// or its CRC do not match); the bytes before it were read". `fileOffset` is where the damage lies,
// `dropped` the bytes of a torn tail.
[[nodiscard]] std::string DescribeStatus(ReadStatus status, int version, std::uint64_t fileOffset,
                                         std::uint64_t dropped);

// Reads a capture or a raw file fed in pieces of any size. onRecord(std::int64_t micros,
// ByteSpan bytes) gets the stream's bytes in order: for a capture one call per record, whole and
// checked, with its read time; for a raw file the pieces as fed, with the time -1. A read time
// is 0 to kMaxReadMicros: the file's unsigned times at or above 2^63 us (no recorder runs
// 292,000 years) are given as kMaxReadMicros, never as a negative number.
inline constexpr std::int64_t kMaxReadMicros = INT64_MAX;
[[nodiscard]] inline std::int64_t ReadMicros(std::uint64_t fileMicros) {
    return fileMicros > static_cast<std::uint64_t>(kMaxReadMicros)
               ? kMaxReadMicros
               : static_cast<std::int64_t>(fileMicros);
}

class CaptureParser {
  public:
    template <typename OnRecord>
    void feed(ByteSpan bytes, OnRecord&& onRecord);
    // End of input. A capture whose last record is incomplete ends TornTail; one shorter than its
    // header, too, with no record. An empty input is an empty raw file. The first bytes of a
    // raw file too short to be told from a damaged capture's magic are handed to onRecord here.
    template <typename OnRecord>
    ReadStatus finish(OnRecord&& onRecord);
    ReadStatus finish() {
        return finish([](std::int64_t, ByteSpan) {});
    }

    [[nodiscard]] const CaptureInfo& info() const { return m_info; }
    [[nodiscard]] ReadStatus status() const { return m_status; }
    // False once the input can be read no further (an error status).
    [[nodiscard]] bool good() const {
        return m_status == ReadStatus::Ok || m_status == ReadStatus::TornTail;
    }
    [[nodiscard]] std::uint64_t fileOffset() const { return m_offset; }     // where an error lies
    [[nodiscard]] std::uint64_t droppedBytes() const { return m_dropped; }  // of a torn tail
    [[nodiscard]] std::uint64_t records() const { return m_records; }
    [[nodiscard]] std::string describe() const {
        return DescribeStatus(m_status, m_info.version, m_offset, m_dropped);
    }

  private:
    enum class Stage { Magic, HeaderLength, Header, RecordHead, RecordBody, Raw, Stopped };
    // Each looks at m_pending once it holds m_need bytes and moves to the next stage.
    void examineMagic();  // also with fewer bytes: a raw stream is told at its first byte
    void examineHeaderLength();
    void examineHeader();
    void examineRecordHead();
    [[nodiscard]] bool checkRecord();
    void stop(ReadStatus status) {
        m_status = status;
        m_stage = Stage::Stopped;
    }

    Stage m_stage = Stage::Magic;
    CaptureInfo m_info;
    ReadStatus m_status = ReadStatus::Ok;
    std::vector<std::uint8_t> m_pending;  // a header or a record cut by the end of a piece
    std::size_t m_need = 8;               // bytes m_pending must hold to go on
    std::uint64_t m_offset = 0;           // file offset of m_pending's first byte
    std::uint64_t m_dropped = 0;
    std::uint64_t m_records = 0;
    std::int64_t m_recordMicros = 0;
    std::uint32_t m_recordLength = 0;
};

// ----------------------------------------------------------------------------------------------

namespace detail {
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}
inline constexpr std::size_t kRecordHeadBytes = 12;  // time and count
inline constexpr std::size_t kRecordOverhead = kRecordHeadBytes + 4;
}  // namespace detail

template <typename OnRecord>
void CaptureParser::feed(ByteSpan bytes, OnRecord&& onRecord) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (m_stage == Stage::Stopped) return;
        if (m_stage == Stage::Raw) {
            onRecord(std::int64_t{-1}, bytes.subspan(i));
            m_offset += bytes.size() - i;
            return;
        }
        // Whole records straight from the piece, without copying.
        if (m_stage == Stage::RecordHead && m_pending.empty()) {
            while (bytes.size() - i >= detail::kRecordHeadBytes) {
                const std::uint8_t* head = bytes.data() + i;
                const std::uint32_t count = detail::le32(head + 8);
                if (count == 0 || count > kMaxRecordBytes) {
                    stop(ReadStatus::DamagedRecord);
                    return;
                }
                const std::size_t total = detail::kRecordOverhead + count;
                if (bytes.size() - i < total) break;
                const ByteSpan whole = bytes.subspan(i, total - 4);
                if (Crc32(whole) != detail::le32(head + total - 4)) {
                    stop(ReadStatus::DamagedRecord);
                    return;
                }
                ++m_records;
                onRecord(ReadMicros(detail::le64(head)), whole.subspan(detail::kRecordHeadBytes));
                i += total;
                m_offset += total;
            }
            if (i == bytes.size()) return;
        }
        // Collect what the current stage needs into m_pending.
        const std::size_t take = std::min(m_need - m_pending.size(), bytes.size() - i);
        m_pending.insert(m_pending.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                         bytes.begin() + static_cast<std::ptrdiff_t>(i + take));
        i += take;
        if (m_stage == Stage::Magic) {
            examineMagic();
            if (m_stage == Stage::Raw) {
                // Not a capture: the collected bytes are the stream's first.
                onRecord(std::int64_t{-1}, ByteSpan(m_pending));
                m_offset += m_pending.size();
                m_pending.clear();
            }
            continue;
        }
        if (m_pending.size() < m_need) return;
        switch (m_stage) {
            case Stage::HeaderLength:
                examineHeaderLength();
                break;
            case Stage::Header:
                examineHeader();
                break;
            case Stage::RecordHead:
                examineRecordHead();
                break;
            case Stage::RecordBody:
                if (checkRecord()) {
                    ++m_records;
                    onRecord(m_recordMicros,
                             ByteSpan(m_pending).subspan(detail::kRecordHeadBytes, m_recordLength));
                    m_offset += m_pending.size();
                    m_pending.clear();
                    m_need = detail::kRecordHeadBytes;
                    m_stage = Stage::RecordHead;
                }
                break;
            case Stage::Magic:
            case Stage::Raw:
            case Stage::Stopped:
                break;
        }
    }
}

template <typename OnRecord>
ReadStatus CaptureParser::finish(OnRecord&& onRecord) {
    switch (m_stage) {
        case Stage::Magic:
            if (m_pending.empty()) {
                m_info.format = CaptureFormat::Raw;  // an empty file
                break;
            }
            if (m_pending[0] == (kCaptureMagic[0] & 0x7F) && m_pending.size() < 5) {
                // "09 4B 32 43" and less: the start of a count message cut short.
                m_info.format = CaptureFormat::Raw;
                onRecord(std::int64_t{-1}, ByteSpan(m_pending));
                m_offset += m_pending.size();
                m_pending.clear();
                break;
            }
            m_info.format = CaptureFormat::Capture;
            [[fallthrough]];
        case Stage::HeaderLength:
        case Stage::Header:
        case Stage::RecordHead:
        case Stage::RecordBody:
            if (!m_pending.empty()) {
                m_dropped = m_pending.size();
                m_status = ReadStatus::TornTail;
                m_pending.clear();
            }
            break;
        case Stage::Raw:
        case Stage::Stopped:
            break;
    }
    // Every byte of a raw stream has been handed on by feed(); nothing is held.
    m_stage = Stage::Stopped;
    return m_status;
}

}  // namespace session
