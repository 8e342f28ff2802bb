// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the bytes of a capture or a serial line into CSV rows, one per recognised message:
// offset,type,length,v0,v1,v2 with values printed in the shortest form that reads back to the
// same double, unused value columns left empty.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "fileio/fileio.h"
#include "live/protocol.h"
#include "live/scanner.h"

namespace csv {

// Longest text AppendValue writes: "-1.2345678901234567e-308". The Append functions may write
// this many chars at `out`, past the end they return.
inline constexpr std::size_t kMaxValueChars = 24;

// Writes `value` at `out` as std::to_chars(double) does (the shortest text that reads back to the
// same double) and returns the end. Analogue volts (millivolts / 1000) and accelerations
// (1/256 g) are printed from their integers, which gives the same text for every value the unit
// can send; `typeCode` says which decoder made the value.
char* AppendValue(char* out, int typeCode, double value);

// The same text for the analogue value `millivolts` / 1000.0 (millivolts <= 65535): the integer,
// a point and up to three decimals without trailing zeros.
char* AppendMillivolts(char* out, std::uint32_t millivolts);
// The same text for the acceleration of magnitude `units256` / 256.0 g (units256 < 32768),
// negative when `negative` (also for 0: "-0").
char* AppendAcceleration(char* out, std::uint32_t units256, bool negative);

}  // namespace csv

class CsvOutput {
  public:
    explicit CsvOutput(fileio::FileWriter& out);

    void writeHeader();
    // Scans the next bytes and writes the rows of the messages they complete. After a failed
    // write nothing more is scanned or written.
    void feed(live::ByteSpan bytes);
    // End of the stream: the held bytes are scanned as its last bytes.
    void finish();
    // Writes the pending rows; false once any write to the output has failed.
    bool flush();
    [[nodiscard]] bool failed() const { return !m_writeResult.ok(); }
    // The first failed write: what failed, the system's reason and the output's name.
    [[nodiscard]] const fileio::WriteResult& writeResult() const { return m_writeResult; }
    // "N messages, M bytes skipped"
    [[nodiscard]] std::string summary() const;

  private:
    void appendRow(const live::fast::MessageView& message, std::uint64_t offset);
    // Writes `offset` at `out` and returns the end. Offsets only grow from row to row: the
    // decimal text of the last one is kept and the difference added to it digit by digit.
    char* appendOffset(char* out, std::uint64_t offset);

    fileio::FileWriter& m_out;
    live::StreamScanner m_scanner;
    std::unique_ptr<char[]> m_pending;  // rows not yet written: m_pending[0 .. m_used-1]
    std::size_t m_used = 0;
    fileio::WriteResult m_writeResult;
    // The last offset written and its digits, right-aligned to kOffsetDigits; 20 more bytes
    // after them so that one fixed-size copy writes any offset.
    static constexpr std::size_t kOffsetDigits = 20;
    std::uint64_t m_offset = 0;
    std::size_t m_offsetFrom = kOffsetDigits - 1;  // first digit
    std::array<char, 2 * kOffsetDigits> m_offsetText{};
};
