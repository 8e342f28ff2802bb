// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a file with a bound on its size, and writing a file by the one rule every program
// here follows:
// - a symbolic link is followed: the file it names is written, the link stays;
// - a device, FIFO or socket is written directly, without a temporary file (opening a FIFO
//   waits for its reader, as a shell's redirection does);
// - a folder is refused before anything is written;
// - a regular file (or a new one) is written to a temporary file in the same folder and put in
//   place when complete, so that a failure or a killed writer leaves the old file as it was;
//   the temporary file has no name until then where the system allows it (Linux), so a killed
//   writer leaves nothing behind; a replaced file keeps its permissions (and its owner where
//   the writer may set it);
// - when the folder allows no temporary file but the file itself may be written, the file is
//   written directly (truncated first): then a failure leaves it incomplete.
// Errors are returned as data: what failed, the system's reason and a message naming the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace fileio {

enum class FileError {
    None,
    IsDirectory,  // the path names a folder: nothing was read or written
    TooLarge,     // read: the file holds more than the limit; nothing was returned
    CannotOpen,   // the file or its temporary file could not be opened or created
    CannotRead,
    CannotWrite,  // writing, syncing or putting the new file in place failed
};

// How a FileWriter delivers its bytes.
enum class WriteMode {
    Replace,  // a temporary file in the same folder, put in place by commit(): all or nothing
    Direct,   // the file itself, truncated first (the folder takes no temporary file)
    Stream,   // a device, FIFO, socket or standard output, written as the bytes come
};

struct WriteResult {
    FileError error = FileError::None;
    std::error_code reason;  // the system's reason, when it gave one
    std::string message;     // e.g. cannot write "/data/a.dat": No space left on device
    [[nodiscard]] bool ok() const { return error == FileError::None; }
};

struct ReadResult {
    std::string data;  // the file's bytes; empty after a failure
    FileError error = FileError::None;
    std::error_code reason;
    std::string message;  // e.g. cannot read "x.csv": larger than 16777216 bytes
    [[nodiscard]] bool ok() const { return error == FileError::None; }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
    }
};

// The whole file (or FIFO, or device) if it holds at most `maxBytes`; a larger one is refused
// with TooLarge after reading maxBytes + 1 bytes, never more.
[[nodiscard]] ReadResult ReadFileBounded(const std::filesystem::path& path, std::size_t maxBytes);

// Writes `bytes` as the whole content of `path` by the rule above.
[[nodiscard]] WriteResult WriteFileSafely(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes);

namespace detail {
class Sink;
}

// The same rule for output made piece by piece (captures, decoded streams, recordings):
// open(), write() as often as needed, then commit() to put the file in place, or abort() to
// drop it (an open writer is aborted when destroyed). After the first failure every later
// call returns that failure; the caller aborts.
class FileWriter {
  public:
    FileWriter();
    ~FileWriter();
    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&& other) noexcept;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    [[nodiscard]] WriteResult open(const std::filesystem::path& path);
    // Standard output, written as a stream; commit() leaves it open.
    [[nodiscard]] WriteResult openStandardOutput();

    [[nodiscard]] WriteResult write(std::span<const std::uint8_t> bytes);
    [[nodiscard]] WriteResult write(std::string_view text);
    // What was written so far reaches the storage device (a no-op for a stream).
    [[nodiscard]] WriteResult flush();
    // Syncs and puts the file in place; the writer is closed afterwards, also after a failure
    // (which leaves the old file as it was in Replace mode).
    [[nodiscard]] WriteResult commit();
    // Drops what was written (Replace mode: the old file stays); closes the writer.
    void abort() noexcept;

    [[nodiscard]] bool isOpen() const { return m_sink != nullptr; }
    [[nodiscard]] WriteMode mode() const { return m_mode; }
    // "\"<path>\"" or "standard output", as messages name the output
    [[nodiscard]] const std::string& name() const { return m_name; }

  private:
    WriteResult fail(FileError error, std::error_code reason);

    std::unique_ptr<detail::Sink> m_sink;
    WriteMode m_mode = WriteMode::Replace;
    std::string m_name;
    WriteResult m_failure;  // the first failure, returned by every later call
};

}  // namespace fileio
