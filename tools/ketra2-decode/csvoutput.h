#pragma once
// Turns the bytes of a capture or a serial line into CSV rows, one per recognised message:
// offset,type,length,v0,v1,v2 with values printed in the shortest form that reads back to the
// same double, unused value columns left empty.

#include <cstdint>
#include <string>

#include "fileio/fileio.h"
#include "live/protocol.h"
#include "live/scanner.h"

class CsvOutput {
  public:
    explicit CsvOutput(fileio::FileWriter& out) : m_out(out) {}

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
    void appendRow(const live::LiveMessage& message, std::uint64_t offset);

    fileio::FileWriter& m_out;
    live::StreamScanner m_scanner;
    std::string m_pending;  // rows not yet written
    fileio::WriteResult m_writeResult;
};
