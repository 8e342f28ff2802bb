// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/fileio.h"

#include <cerrno>
#include <fstream>
#include <vector>

#include "fileio/sink.h"

namespace fileio {

namespace fs = std::filesystem;

namespace {

// Reads a whole file up to a size limit, and writes files through a sink that FileWriter chooses
// when it opens the target. Regular and new files are opened as a replacement, or directly if
// permissions forbid that; devices, pipes and standard output are streams. The order is open,
// write, commit. The first failure is kept and returned by later writes, flushes and commits until
// the next open, and whatever was not committed is aborted when the writer is destroyed.
constexpr int kMaxLinkHops = 40;  // as the kernel allows when resolving a path

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// Streams report only that they failed, so the cause comes from errno. Callers set it to 0 first,
// or an older error could be reported; if it is still 0, a general I/O error stands in.
std::error_code lastSystemError() {
    return errno != 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(std::errc::io_error);
}

// The file a chain of symbolic links ends at (the path itself when it is no link). The end
// need not exist: writing through a dangling link creates the file it names.
fs::path followLinks(const fs::path& path, std::error_code& error) {
    fs::path at = path;
    for (int hops = 0;; ++hops) {
        const fs::file_status status = fs::symlink_status(at, error);
        // A missing file is a valid end of the chain, not an error.
        if (status.type() == fs::file_type::not_found) error.clear();
        if (error || !fs::is_symlink(status)) return at;
        // Ends the walk when links form a loop, which would otherwise never finish.
        if (hops == kMaxLinkHops) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return at;
        }
        const fs::path target = fs::read_symlink(at, error);
        if (error) return at;
        // A relative target counts from the folder of the link, not the working directory:
        // /a/b/link pointing to c.txt leads to /a/b/c.txt.
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
}

// The errors after which FileWriter::open tries to write an existing file directly.
bool isPermissionError(std::error_code error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::read_only_file_system;
}

}  // namespace

ReadResult ReadFileBounded(const fs::path& path, std::size_t maxBytes) {
    ReadResult result;
    // Clears what was read so far, so a failed read never hands out part of a file.
    const auto fail = [&](FileError error, std::error_code reason, const std::string& why) {
        result.data.clear();
        result.error = error;
        result.reason = reason;
        result.message = "cannot read " + quoted(path) + ": " + why;
        return result;
    };
    std::error_code error;
    // Checked first because opening a directory can succeed on some systems and fail only at the
    // first read. An error from the check itself is ignored; opening the file then reports the
    // problem.
    if (fs::is_directory(path, error)) {
        const auto reason = std::make_error_code(std::errc::is_a_directory);
        return fail(FileError::IsDirectory, reason, reason.message());
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const std::error_code reason = lastSystemError();
        return fail(FileError::CannotOpen, reason, reason.message());
    }
    // One byte more than the limit tells a file at the limit from a larger one.
    const std::size_t wanted = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
    constexpr std::size_t kChunk = 64 * 1024;
    while (result.data.size() < wanted) {
        const std::size_t at = result.data.size();
        // Memory grows with the data found, not with the limit. For a limit of 100000 bytes the
        // steps are at most 65536 and then 34465, which includes the one extra byte.
        const std::size_t take = std::min(kChunk, wanted - at);
        result.data.resize(at + take);
        errno = 0;
        in.read(result.data.data() + at, static_cast<std::streamsize>(take));
        // Cuts the buffer back to what arrived; the last read is usually short.
        result.data.resize(at + static_cast<std::size_t>(in.gcount()));
        if (in.bad()) {
            const std::error_code reason = lastSystemError();
            return fail(FileError::CannotRead, reason, reason.message());
        }
        if (in.eof()) break;
    }
    if (result.data.size() > maxBytes) {
        return fail(FileError::TooLarge, {}, "larger than " + std::to_string(maxBytes) + " bytes");
    }
    return result;
}

// Commits only if everything was written; otherwise the first error is returned and the sink is
// aborted.
WriteResult WriteFileSafely(const fs::path& path, std::span<const std::uint8_t> bytes) {
    FileWriter writer;
    WriteResult result = writer.open(path);
    if (result.ok()) result = writer.write(bytes);
    if (result.ok()) return writer.commit();
    writer.abort();
    return result;
}

FileWriter::FileWriter() = default;
FileWriter::~FileWriter() {
    abort();
}
FileWriter::FileWriter(FileWriter&& other) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
    if (this != &other) {
        // The unfinished write of this writer is given up before it takes over the other's. The
        // self-check above keeps an assignment to itself from aborting its own file.
        abort();
        m_sink = std::move(other.m_sink);
        m_mode = other.m_mode;
        m_name = std::move(other.m_name);
        m_failure = std::move(other.m_failure);
    }
    return *this;
}

// Stores the failure as well as returning it, which is what makes later calls refuse to go on.
WriteResult FileWriter::fail(FileError error, std::error_code reason) {
    m_failure.error = error;
    m_failure.reason = reason;
    m_failure.message = "cannot write " + m_name + ": " + reason.message();
    return m_failure;
}

// Can be called again on a used writer: an uncommitted write is aborted and an old failure
// forgotten.
WriteResult FileWriter::open(const fs::path& path) {
    abort();
    m_failure = {};
    m_name = quoted(path);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);  // through any links
    const bool exists = status.type() != fs::file_type::not_found;
    // A missing target is the normal case of a new file. Other errors, such as a folder that may
    // not be searched, stop here.
    if (exists && error) return fail(FileError::CannotOpen, error);
    error.clear();
    if (fs::is_directory(status)) {
        return fail(FileError::IsDirectory, std::make_error_code(std::errc::is_a_directory));
    }
    if (exists && !fs::is_regular_file(status)) {
        // A device, FIFO or socket: opened by the path given (the system follows the links,
        // also those of /proc that name no file).
        m_sink = detail::OpenDirect(path, false, error);
        m_mode = WriteMode::Stream;
        return m_sink ? WriteResult{} : fail(FileError::CannotOpen, error);
    }
    // The file at the end of the links is the one to replace, not the link by which it was named.
    const fs::path target = followLinks(path, error);
    if (error) return fail(FileError::CannotOpen, error);
    m_sink = detail::OpenReplacement(target, exists, error);
    m_mode = WriteMode::Replace;
    if (!m_sink && exists && isPermissionError(error)) {
        // The folder takes no new file, but the file itself may be writable.
        std::error_code directError;
        m_sink = detail::OpenDirect(target, true, directError);
        m_mode = WriteMode::Direct;
        // If the direct attempt fails too, its error is the one reported.
        if (!m_sink && directError) error = directError;
    }
    return m_sink ? WriteResult{} : fail(FileError::CannotOpen, error);
}

WriteResult FileWriter::openStandardOutput() {
    abort();
    m_failure = {};
    m_name = "standard output";
    m_sink = detail::OpenStandardOutput();
    m_mode = WriteMode::Stream;
    return {};
}

// Needs an open sink: after commit or abort it fails with a bad file descriptor, and that failure
// stays until the next open.
WriteResult FileWriter::write(std::span<const std::uint8_t> bytes) {
    if (!m_failure.ok()) return m_failure;
    if (!m_sink)
        return fail(FileError::CannotWrite, std::make_error_code(std::errc::bad_file_descriptor));
    if (bytes.empty()) return {};
    const std::error_code error = m_sink->write(bytes.data(), bytes.size());
    return error ? fail(FileError::CannotWrite, error) : WriteResult{};
}

WriteResult FileWriter::write(std::string_view text) {
    return write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()));
}

WriteResult FileWriter::flush() {
    if (!m_failure.ok()) return m_failure;
    if (!m_sink)
        return fail(FileError::CannotWrite, std::make_error_code(std::errc::bad_file_descriptor));
    // Streams report success here without a sync.
    if (m_mode == WriteMode::Stream) return {};
    const std::error_code error = m_sink->sync();
    return error ? fail(FileError::CannotWrite, error) : WriteResult{};
}

// After an earlier failure nothing is committed: the sink is aborted and the first failure
// returned.
WriteResult FileWriter::commit() {
    if (!m_failure.ok()) {
        abort();
        return m_failure;
    }
    if (!m_sink)
        return fail(FileError::CannotWrite, std::make_error_code(std::errc::bad_file_descriptor));
    const std::error_code error = m_sink->commit();
    // Dropped whether or not the commit succeeded, so a second commit fails and the destructor has
    // nothing left to abort.
    m_sink.reset();
    return error ? fail(FileError::CannotWrite, error) : WriteResult{};
}

// Does nothing without a sink, so it can be called repeatedly. It leaves m_failure alone, so
// commit can still return it afterwards.
void FileWriter::abort() noexcept {
    if (m_sink) m_sink->abort();
    m_sink.reset();
}

}  // namespace fileio
