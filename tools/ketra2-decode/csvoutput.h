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

// The decimal text of the rows' offsets. Offsets only grow from row to row, mostly by a
// message's length: the last eight digits are kept in one word, a digit d as the byte d + 246
// with the last digit lowest, so that adding a step below 100 is one addition whose carries
// between the bytes are the decimal carries, and the text is made from the word without a
// division. The digits before the last eight are made afresh when a step carries into them.
class OffsetText {
  public:
    OffsetText() { reset(0); }
    // Writes `offset` at `out` and returns the end; may write up to kMaxChars past `out`.
    char* append(char* out, std::uint64_t offset);
    static constexpr std::size_t kMaxChars = 24;

  private:
    void reset(std::uint64_t offset);

    std::uint64_t m_offset = 0;
    std::uint64_t m_low = 0;        // offset % 10^8 as digit bytes, see above
    std::array<char, 16> m_high{};  // offset / 10^8 as text; none when 0
    std::size_t m_highSize = 0;
};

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

    fileio::FileWriter& m_out;
    live::StreamScanner m_scanner;
    std::unique_ptr<char[]> m_pending;  // rows not yet written: m_pending[0 .. m_used-1]
    std::size_t m_used = 0;
    fileio::WriteResult m_writeResult;
    csv::OffsetText m_offsetText;
};
