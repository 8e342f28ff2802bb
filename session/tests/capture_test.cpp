// SPDX-License-Identifier: GPL-3.0-or-later
// Capture files: what the writer writes reads back exactly, whatever the pieces the reader gets;
// a file cut anywhere reads back up to its last whole record; damage is named, never misread.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "session/capture.h"

namespace {

using session::ByteSpan;
using session::CaptureFormat;
using session::CaptureParser;
using session::CaptureWriter;
using session::ReadStatus;
using Bytes = std::vector<std::uint8_t>;

// Checks the capture writer and parser against each other in memory, and once through a real stdio
// file. The writer's output lands in a sink that can run full and counts flushes; the parser then
// reads those bytes, whole or in pieces, and its records, status, offset and text are gathered for
// comparison. Most tests start from the same header and six sample reads, so file offsets can be
// worked out by hand: the header takes 42 bytes and a record takes 16 more than its data. The
// damage tests change such a file at known offsets and expect the records before that point.
class MemorySink final : public session::ByteSink {
  public:
    bool write(ByteSpan bytes) override {
        // With a limit of 60 and 59 bytes stored, a write of 96 bytes leaves one byte in and
        // returns false, so a record can end up torn at any byte.
        if (failAfter >= 0 && bytes.size() + data.size() > static_cast<std::size_t>(failAfter)) {
            // A full disk takes what fits, then refuses.
            data.insert(data.end(), bytes.begin(),
                        bytes.begin() + (failAfter - static_cast<std::ptrdiff_t>(data.size())));
            return false;
        }
        data.insert(data.end(), bytes.begin(), bytes.end());
        return true;
    }
    // Notes how much had arrived by this flush; a test compares it with data.size() to see that
    // nothing was written after the flush.
    bool flush() override {
        ++flushes;
        flushedSize = data.size();
        return true;
    }
    [[nodiscard]] std::string errorText() const override { return "No space left on device"; }

    Bytes data;
    int flushes = 0;
    std::size_t flushedSize = 0;
    std::ptrdiff_t failAfter = -1;  // bytes the device takes; -1: no limit
};

// The defaulted comparison covers time and bytes, so whole vectors of records can be compared in
// one expectation.
struct Record {
    std::int64_t micros = 0;
    Bytes bytes;
    bool operator==(const Record&) const = default;
};

// What the parser reports once a file has ended, copied out so that it outlives the parser.
struct ReadBack {
    session::CaptureInfo info;
    std::vector<Record> records;
    ReadStatus status = ReadStatus::Ok;
    std::uint64_t offset = 0;
    std::string text;
};

// Reads `file` fed in pieces cut at `cuts` (ascending offsets).
ReadBack readPieces(const Bytes& file, const std::vector<std::size_t>& cuts) {
    ReadBack back;
    CaptureParser parser;
    const auto onRecord = [&](std::int64_t micros, ByteSpan bytes) {
        // The bytes are copied, as the span is only a view of memory that the record does not own.
        back.records.push_back({micros, Bytes(bytes.begin(), bytes.end())});
    };
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        // Cuts must not go backwards, or cut - from would wrap round. A cut at 0 feeds an empty
        // piece first, which the parser has to accept.
        parser.feed(ByteSpan(file).subspan(from, cut - from), onRecord);
        from = cut;
    }
    parser.feed(ByteSpan(file).subspan(from), onRecord);
    // The same callback goes to finish(), since bytes held back while the format was undecided can
    // still come out as a record here.
    back.status = parser.finish(onRecord);
    back.info = parser.info();
    back.offset = parser.fileOffset();
    back.text = parser.describe();
    return back;
}

ReadBack readWhole(const Bytes& file) {
    return readPieces(file, {});
}

// The first `n` elements.
template <typename T>
std::vector<T> prefix(const std::vector<T>& all, std::size_t n) {
    // n must not exceed the size of the vector; the callers make sure of it or assert it first.
    return std::vector<T>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
}

// Joins the records of a raw read, whose pieces follow the reader's cuts.
Bytes joined(const std::vector<Record>& records) {
    Bytes all;
    for (const Record& r : records) all.insert(all.end(), r.bytes.begin(), r.bytes.end());
    return all;
}

// The device name has 12 characters, which makes the header 30 + 12 = 42 bytes long.
const session::CaptureHeader kHeader{1765855200123456, 115200, "/dev/ttyUSB0"};

// A capture of a few reads, the first at 0 s, of varied sizes (one byte to a long read).
std::vector<Record> sampleReads() {
    // A fixed seed gives the same bytes on each call, so separate tests work on the same file.
    std::mt19937 random(11);
    std::vector<Record> reads;
    // 1031 bytes of data in six records; with 16 bytes more for each record and the 42 of the
    // header, the file has 1169 bytes.
    const std::size_t sizes[] = {1, 80, 3, 230, 17, 700};
    std::int64_t micros = 0;
    for (const std::size_t size : sizes) {
        Record r{micros, Bytes(size)};
        for (auto& b : r.bytes) b = static_cast<std::uint8_t>(random());
        reads.push_back(r);
        micros += 20000;
    }
    return reads;
}

Bytes writeCapture(const std::vector<Record>& reads, MemorySink& sink) {
    CaptureWriter writer(sink);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns one.
    EXPECT_TRUE(writer.start(kHeader));
    for (const Record& r : reads) EXPECT_TRUE(writer.appendAt(r.micros, r.bytes));
    EXPECT_TRUE(writer.flush());
    return sink.data;
}

TEST(Crc32, KnownAnswers) {
    // The check value of CRC-32/ISO-HDLC (zlib's crc32) over "123456789".
    const std::string text = "123456789";
    const ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(session::Crc32(bytes), 0xCBF43926U);
    // The second argument continues an earlier checksum: the CRC of "1234" carried on over "56789"
    // must equal that of the whole text in one go.
    EXPECT_EQ(session::Crc32(bytes.subspan(4), session::Crc32(bytes.first(4))), 0xCBF43926U);
    EXPECT_EQ(session::Crc32({}), 0U);
}

TEST(CaptureFile, HeaderLayoutIsTheDocumentedOne) {
    MemorySink sink;
    const Bytes file = writeCapture({}, sink);
    const Bytes magic = {0x89, 'K', '2', 'C', '\r', '\n', 0x1A, '\n'};
    // 26 bytes stand before the device name and 4 after it, so only the name's length varies.
    ASSERT_EQ(file.size(), 30U + kHeader.device.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), magic);
    EXPECT_EQ(file[8], 1);  // version, little-endian
    EXPECT_EQ(file[9], 0);
    EXPECT_EQ(file[10], 30 + kHeader.device.size());
    // Little-endian again: 115200 is 0x01C200, stored as 00 C2 01. Three bytes are enough to
    // compare, as the value is below 2^24.
    EXPECT_EQ(file[20] | file[21] << 8 | file[22] << 16, 115200);
    EXPECT_EQ(std::string(file.begin() + 26, file.begin() + 38), "/dev/ttyUSB0");
}

TEST(CaptureFile, ReadsBackEveryRecordSplitAtEveryPoint) {
    MemorySink sink;
    const std::vector<Record> reads = sampleReads();
    const Bytes file = writeCapture(reads, sink);
    // Both ends are included: a cut at 0 makes the first piece empty, a cut at the file's size the
    // last one. Every field is thus split at each of its bytes once.
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        const ReadBack back = readPieces(file, {cut});
        ASSERT_EQ(back.status, ReadStatus::Ok) << "cut at " << cut;
        ASSERT_EQ(back.records, reads) << "cut at " << cut;
        EXPECT_EQ(back.info.format, CaptureFormat::Capture);
        EXPECT_EQ(back.info.header.wallClockStartMicros, kHeader.wallClockStartMicros);
        EXPECT_EQ(back.info.header.bitsPerSecond, kHeader.bitsPerSecond);
        EXPECT_EQ(back.info.header.device, kHeader.device);
    }
    std::mt19937 random(5);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::size_t> cuts;
        // Pieces of 1 to 40 bytes, so that one record, or even one field, may be spread over
        // several calls.
        for (std::size_t at = 0; at < file.size(); at += 1 + random() % 40) cuts.push_back(at);
        EXPECT_EQ(readPieces(file, cuts).records, reads);
    }
}

TEST(CaptureFile, CutAnywhereReadsTheWholeRecordsBeforeTheCut) {
    MemorySink sink;
    const std::vector<Record> reads = sampleReads();
    const Bytes file = writeCapture(reads, sink);
    // Where each record ends in the file.
    std::vector<std::size_t> ends;
    std::size_t end = 30 + kHeader.device.size();
    const std::size_t headerEnd = end;
    // Running sum of the record lengths. For the sample reads the ends are 59, 155, 174, 420, 453
    // and 1169.
    for (const Record& r : reads) ends.push_back(end += 16 + r.bytes.size());

    for (std::size_t length = 0; length < file.size(); ++length) {
        const ReadBack back = readWhole(prefix(file, length));
        // Counts the records that end at or before the cut. A length of 100 lies past 59 but
        // before 155, so one record is whole.
        std::size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= length) ++whole;
        ASSERT_EQ(back.records, prefix(reads, whole)) << "length " << length;
        // Cuts that leave nothing half-written: no file content at all, the header alone, or the
        // end of a record. The parser cannot tell these from a complete file, so the status is Ok.
        const bool atBoundary =
            length == 0 || length == headerEnd || (whole > 0 && ends[whole - 1] == length);
        EXPECT_EQ(back.status, atBoundary ? ReadStatus::Ok : ReadStatus::TornTail)
            << "length " << length;
        if (!atBoundary) {
            EXPECT_NE(back.text.find("incomplete"), std::string::npos);
        }
    }
}

TEST(CaptureFile, RawFilesAreReadAsTheyAre) {
    // Raw streams: a message first; noise; one byte 0x89 alone; three bytes of the magic; a
    // count message 09 4B 32 43 C9 first (the first four bytes of a capture whose top bits were
    // cleared), with a time pulse after it or alone; that message cut short.
    const std::vector<Bytes> raws = {
        {20, 129, 0, 149, 13, 1, 14},
        {0x00, 0xFF, 0x89, 'K'},
        {0x89},
        {0x89, 'K', '2', 'X', 1, 2, 3, 4, 5, 6},
        {0x09, 'K', '2', 'C', 0xC9, 13, 1, 14},
        {0x09, 'K', '2', 'C', 0xC9},
        {0x09, 'K', '2', 'C'},
        {0x09, 'K'},
    };
    for (const Bytes& raw : raws) {
        for (std::size_t cut = 0; cut <= raw.size(); ++cut) {
            const ReadBack back = readPieces(raw, {cut});
            if (raw.size() == 1) {
                // A lone first byte of the magic may be a capture cut after one byte.
                EXPECT_TRUE(back.records.empty());
                continue;
            }
            EXPECT_EQ(back.info.format, CaptureFormat::Raw);
            EXPECT_EQ(back.status, ReadStatus::Ok);
            // Only the joined bytes are compared, because a raw file has no records of its own and
            // its pieces depend on the cut.
            EXPECT_EQ(joined(back.records), raw) << "cut at " << cut;
            // -1 stands for no read time, which is what a raw file has to give.
            for (const Record& r : back.records) EXPECT_EQ(r.micros, -1);
        }
    }
    // An empty input is an empty raw file, not a capture torn before its first byte.
    const ReadBack empty = readWhole({});
    EXPECT_EQ(empty.info.format, CaptureFormat::Raw);
    EXPECT_EQ(empty.status, ReadStatus::Ok);
}

TEST(CaptureFile, DamageIsNamedAndNothingAfterItIsRead) {
    MemorySink sink;
    const std::vector<Record> reads = sampleReads();
    const Bytes good = writeCapture(reads, sink);
    const std::size_t headerEnd = 30 + kHeader.device.size();
    // Offset 59: the header's 42 bytes, then the first record's 16 and its single data byte. A
    // record is laid out as 8 bytes of time, 4 of count, the data and 4 of checksum.
    const std::size_t second = headerEnd + 16 + reads[0].bytes.size();  // second record

    struct Case {
        const char* name;
        // Takes its argument by value, so each case damages its own copy and the good file stays
        // as it was.
        std::function<Bytes(Bytes)> damage;
        ReadStatus status;
        std::size_t recordsRead;
        const char* reason;
    };
    const Case cases[] = {
        {"line endings converted (CR LF to LF)",
         [](Bytes f) {
             // Index 4 is the carriage return of the magic; without it the line feed follows the C
             // directly.
             f.erase(f.begin() + 4);
             return f;
         },
         ReadStatus::DamagedTransfer, 0, "line endings"},
        {"top bits cleared",
         [](Bytes f) {
             // Clears the top bit of each byte, as a 7-bit transfer does: the leading 0x89 becomes
             // 0x09, while the letters of the magic stay as they are.
             for (auto& b : f) b &= 0x7F;
             return f;
         },
         ReadStatus::DamagedTransfer, 0, "copy the file as binary"},
        {"top bits cleared and CR LF to LF",
         [](Bytes f) {
             for (auto& b : f) b &= 0x7F;
             f.erase(f.begin() + 4);
             return f;
         },
         ReadStatus::DamagedTransfer, 0, "copy the file as binary"},
        {"LF to CR LF",
         [](Bytes f) {
             // Puts a second carriage return in front of the line feed at index 5, as a text-mode
             // copy does when it expands each line feed.
             f.insert(f.begin() + 5, '\r');
             return f;
         },
         ReadStatus::DamagedTransfer, 0, "line endings"},
        {"version 2",
         [](Bytes f) {
             // The rest of the header is left unchanged, and still the version must be named as
             // the reason, not a damaged header.
             f[8] = 2;
             return f;
         },
         ReadStatus::UnsupportedVersion, 0, "version 2, but this program reads version 1"},
        {"header byte changed",
         [](Bytes f) {
             // The line speed now reads 115456 instead of 115200. The number looks ordinary, yet
             // the change must be noticed.
             f[21] ^= 0x01;
             return f;
         },
         ReadStatus::DamagedHeader, 0, "damaged capture header"},
        {"header length out of range",
         [](Bytes f) {
             // A stated length of 5 is less than the 30 bytes a header has even without a device
             // name.
             f[10] = 5;
             return f;
         },
         ReadStatus::DamagedHeader, 0, "damaged capture header"},
        {"byte of the second record changed",
         [second](Bytes f) {
             // 12 bytes of time and count come first, so offset 14 is the third data byte.
             f[second + 14] ^= 0x40;
             return f;
         },
         ReadStatus::DamagedRecord, 1, "damaged record at byte"},
        {"count of the second record too large",
         [second](Bytes f) {
             // Offset 11 is the top byte of the count, which turns 80 into 2130706512. This must
             // be reported as damage, not taken for a long record whose end is missing.
             f[second + 11] = 0x7F;
             return f;
         },
         ReadStatus::DamagedRecord, 1, "damaged record at byte"},
        {"zeros where the second record was (a crashed file system)",
         [second](Bytes f) {
             // A record of zeros would claim no data and a checksum of 0, but the CRC-32 of twelve
             // zero bytes is not 0, so it cannot pass for an empty record.
             std::fill(f.begin() + static_cast<std::ptrdiff_t>(second), f.end(), 0);
             return f;
         },
         ReadStatus::DamagedRecord, 1, "damaged record at byte"},
    };
    for (const Case& c : cases) {
        const Bytes file = c.damage(good);
        // Each case is also read in two pieces, in steps of 7 bytes, since the verdict must not
        // depend on where the input was split.
        for (std::size_t cut = 0; cut <= file.size(); cut += 7) {
            const ReadBack back = readPieces(file, {cut});
            EXPECT_EQ(back.status, c.status) << c.name;
            EXPECT_EQ(back.records, prefix(reads, c.recordsRead)) << c.name;
            EXPECT_NE(back.text.find(c.reason), std::string::npos) << c.name << ": " << back.text;
            if (c.status == ReadStatus::DamagedRecord) {
                // The offset names the start of the damaged record, 59, not the changed byte
                // inside it; everything before it is good data.
                EXPECT_EQ(back.offset, second) << c.name;
                EXPECT_NE(back.text.find(std::to_string(second)), std::string::npos);
            }
        }
    }
}

// The format's read times are unsigned; those at or above 2^63 us are the largest time the
// reader gives, never a negative one (which a caller takes for a raw file's bytes).
TEST(CaptureFile, ReadTimesBeyondTheSignedRangeAreTheLargestTime) {
    MemorySink sink;
    const std::vector<Record> reads = sampleReads();
    const Bytes good = writeCapture(reads, sink);
    const std::size_t headerEnd = 30 + kHeader.device.size();
    // The last record is the one changed, so that the huge times still follow the smaller ones. It
    // starts at 1169 - 716 = 453.
    const std::size_t last = good.size() - 16 - reads.back().bytes.size();  // the last record
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    // The first value is the largest a signed 64-bit integer holds and the second is one more. The
    // last, 3 s, shows that ordinary times come through unchanged.
    const struct {
        std::uint64_t fileMicros;
        std::int64_t given;
    } cases[] = {
        {kTop - 1, session::kMaxReadMicros},
        {kTop, session::kMaxReadMicros},
        {kTop + 12345, session::kMaxReadMicros},
        {~std::uint64_t{0}, session::kMaxReadMicros},
        {3000000, 3000000},
    };
    for (const auto& c : cases) {
        Bytes file = good;
        // Writes the time with its lowest byte first: 3000000 is 0x2DC6C0 and becomes C0 C6 2D
        // followed by five zeros.
        for (std::size_t k = 0; k < 8; ++k)
            file[last + k] = static_cast<std::uint8_t>(c.fileMicros >> (8 * k));
        const std::size_t body = 12 + reads.back().bytes.size();
        // The checksum covers time, count and data, here 12 + 700 bytes. It has to be made anew,
        // or the parser would report a damaged record instead of giving the time.
        const std::uint32_t crc = session::Crc32(ByteSpan(file).subspan(last, body));
        for (std::size_t k = 0; k < 4; ++k)
            file[last + body + k] = static_cast<std::uint8_t>(crc >> (8 * k));
        // The cuts fall before the file, inside the first record's time, inside the changed time
        // and after the file.
        for (const std::size_t cut : {std::size_t{0}, headerEnd + 5, last + 3, file.size()}) {
            const ReadBack back = readPieces(file, {cut});
            ASSERT_EQ(back.status, ReadStatus::Ok) << c.fileMicros;
            ASSERT_EQ(back.records.size(), reads.size());
            EXPECT_EQ(back.records.back().micros, c.given) << c.fileMicros << ", cut at " << cut;
        }
    }
}

TEST(CaptureWriter, FlushesTheHeaderAtOnceAndRecordsAtTheInterval) {
    MemorySink sink;
    CaptureWriter writer(sink, 500000);
    ASSERT_TRUE(writer.start(kHeader));
    EXPECT_EQ(sink.flushes, 1);
    EXPECT_EQ(sink.flushedSize, sink.data.size());

    const Bytes bytes = {20, 129, 0, 149};
    for (std::int64_t micros = 100000; micros <= 400000; micros += 100000) {
        ASSERT_TRUE(writer.appendAt(micros, bytes));
    }
    EXPECT_EQ(sink.flushes, 1);  // the last flush (at 0 s) is less than 0.5 s old
    // 500000 - 0 equals the interval exactly, which already counts as due.
    ASSERT_TRUE(writer.appendAt(500000, bytes));
    EXPECT_EQ(sink.flushes, 2);
    ASSERT_TRUE(writer.appendAt(600000, bytes));
    // Only 400000 us have passed since the flush at 500000, so the record of 600000 has to wait;
    // at 1000000 the interval is full.
    ASSERT_TRUE(writer.flushIfDueAt(900000));  // the line went quiet
    EXPECT_EQ(sink.flushes, 2);
    ASSERT_TRUE(writer.flushIfDueAt(1000000));
    EXPECT_EQ(sink.flushes, 3);
    EXPECT_EQ(sink.flushedSize, sink.data.size());
    ASSERT_TRUE(writer.flushIfDueAt(2000000));  // nothing new: no flush
    EXPECT_EQ(sink.flushes, 3);
    // Six reads of 4 bytes make 24 stream bytes. bytesWritten() also counts the header and the 16
    // bytes around each read: 42 + 6 * 20 = 162.
    EXPECT_EQ(writer.streamBytes(), 6 * bytes.size());
    EXPECT_EQ(writer.bytesWritten(), sink.data.size());
}

TEST(CaptureWriter, LongReadsAreSplitAndTimesNeverGoBack) {
    MemorySink sink;
    CaptureWriter writer(sink);
    ASSERT_TRUE(writer.start(kHeader));
    // Two full records and a rest of 5 bytes. With the short read after it, four records must come
    // back.
    Bytes big(session::kMaxRecordBytes * 2 + 5);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(writer.appendAt(300, big));
    ASSERT_TRUE(writer.appendAt(200, Bytes{1, 2}));  // a clock that stepped back
    ASSERT_TRUE(writer.flush());
    const ReadBack back = readWhole(sink.data);
    ASSERT_EQ(back.status, ReadStatus::Ok);
    ASSERT_EQ(back.records.size(), 4U);
    EXPECT_EQ(back.records[0].bytes.size(), session::kMaxRecordBytes);
    EXPECT_EQ(back.records[2].bytes.size(), 5U);
    // The pieces of a split read share its time, and the read stamped 200 is raised to 300, the
    // time before it.
    for (const Record& r : back.records) EXPECT_EQ(r.micros, 300);
    Bytes expected = big;
    expected.insert(expected.end(), {1, 2});
    EXPECT_EQ(joined(back.records), expected);
}

TEST(CaptureWriter, AFullDiskStopsTheCaptureWithTheReasonAndKeepsItReadable) {
    const std::vector<Record> reads = sampleReads();
    // The file would need 1169 bytes. Room for 10 ends inside the header, 60 and 150 inside the
    // second record, and 400 inside the fourth.
    for (const std::ptrdiff_t room : {10, 60, 150, 400}) {
        MemorySink sink;
        sink.failAfter = room;
        CaptureWriter writer(sink);
        bool ok = writer.start(kHeader);
        // appendAt() stands before the && so that it is called for the remaining reads even after
        // a failure.
        for (const Record& r : reads) ok = writer.appendAt(r.micros, r.bytes) && ok;
        EXPECT_FALSE(ok);
        EXPECT_TRUE(writer.failed());
        EXPECT_EQ(writer.error(), "cannot write the capture: No space left on device");
        const std::size_t written = sink.data.size();
        // A record written after the torn one could not be read back, so the writer must refuse
        // even if the device had room again.
        EXPECT_FALSE(writer.appendAt(999999, Bytes{1}));  // nothing more after a failure
        EXPECT_EQ(sink.data.size(), written);

        const ReadBack back = readWhole(sink.data);
        EXPECT_TRUE(back.status == ReadStatus::Ok || back.status == ReadStatus::TornTail);
        // Guards the next line, where prefix() would run past the end of the reads if more records
        // came back.
        ASSERT_LE(back.records.size(), reads.size());
        EXPECT_EQ(back.records, prefix(reads, back.records.size()));
    }
}

// A writer killed at any moment leaves on disk what it handed to the system: a prefix of the
// capture, cut anywhere by the stdio buffer. It reads back to its last whole record.
TEST(CaptureWriter, AKilledWriterLeavesAFileThatReadsBackToItsLastFlush) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    char buffer[97];  // small and odd, so that records are cut on disk
    // setvbuf() has to come before any other operation on the stream, and the buffer must last as
    // long as the stream uses it.
    ASSERT_EQ(std::setvbuf(file, buffer, _IOFBF, sizeof buffer), 0);
    session::FileSink sink(file);
    CaptureWriter writer(sink, 50000);
    ASSERT_TRUE(writer.start(kHeader));
    const std::vector<Record> reads = sampleReads();
    std::size_t flushedRecords = 0;
    // Starts at 0 because start() flushes the header, and the interval runs from there.
    std::int64_t lastFlush = 0;
    for (std::size_t k = 0; k < reads.size(); ++k) {
        ASSERT_TRUE(writer.appendAt(reads[k].micros, reads[k].bytes));
        // What a reader sees now, with the writer's buffer still unwritten.
        const long size = std::ftell(file);
        const int fd = fileno(file);
        Bytes onDisk(static_cast<std::size_t>(size));
        // pread() asks the system directly and so misses what stdio still buffers, while ftell()
        // counts it; the result is therefore often shorter than the size. It leaves the file
        // position alone, so the writer is not disturbed.
        const auto got = ::pread(fd, onDisk.data(), onDisk.size(), 0);
        onDisk.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        // Follows the writer's own rule. With reads 20000 us apart only the fourth, at 60000, is
        // due, so four records are certain from then on; 100000 is just 40000 later.
        if (reads[k].micros - lastFlush >= 50000) {
            flushedRecords = k + 1;
            lastFlush = reads[k].micros;
        }
        const ReadBack back = readWhole(onDisk);
        EXPECT_TRUE(back.status == ReadStatus::Ok || back.status == ReadStatus::TornTail);
        // At least, not exactly: a full stdio buffer is written out between flushes too, so more
        // records may already be on disk.
        EXPECT_GE(back.records.size(), flushedRecords) << "after record " << k;
        EXPECT_EQ(back.records, prefix(reads, back.records.size()));
    }
    std::fclose(file);
}

}  // namespace
