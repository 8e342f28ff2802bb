// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX sinks. A replacement is written to an unnamed temporary file (Linux O_TMPFILE) that
// gets a name only when complete, just before it is renamed over the target, so that a killed
// writer leaves nothing; where the folder's file system has no unnamed files, a named
// temporary file "<name>.partial-XXXXXX" is used instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "fileio/sink.h"

namespace fileio::detail {

namespace fs = std::filesystem;

namespace {

std::error_code systemError(int error) {
    return {error, std::generic_category()};
}

std::error_code writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemError(errno);
        if (n == 0) return std::make_error_code(std::errc::io_error);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// A device or FIFO cannot be synced; that is no failure.
std::error_code syncFile(int fd) {
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP) return {};
    return systemError(errno);
}

std::string randomSuffix() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

// Best effort: the rename itself reaches the disk.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

class DirectSink final : public Sink {
  public:
    DirectSink(int fd, bool owned) : m_fd(fd), m_owned(owned) {}
    ~DirectSink() override { abort(); }
    std::error_code write(const std::uint8_t* data, std::size_t size) override {
        return writeAll(m_fd, data, size);
    }
    std::error_code sync() override { return syncFile(m_fd); }
    std::error_code commit() override {
        std::error_code error = syncFile(m_fd);
        if (m_owned) {
            if (::close(m_fd) != 0 && !error) error = systemError(errno);
            m_fd = -1;
        }
        return error;
    }
    void abort() noexcept override {
        if (m_owned && m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
    bool m_owned;  // false for standard output, which stays open
};

class ReplacementSink final : public Sink {
  public:
    // `temporary` empty: `fd` is an unnamed file in `target`'s folder.
    ReplacementSink(int fd, fs::path target, fs::path temporary)
        : m_fd(fd), m_target(std::move(target)), m_temporary(std::move(temporary)) {}
    ~ReplacementSink() override { abort(); }
    std::error_code write(const std::uint8_t* data, std::size_t size) override {
        return writeAll(m_fd, data, size);
    }
    std::error_code sync() override { return syncFile(m_fd); }
    std::error_code commit() override {
        if (::fsync(m_fd) != 0) return failed(errno);
        if (m_temporary.empty()) {
            const std::error_code error = giveName();
            if (error) {
                abort();
                return error;
            }
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) return failed(errno);
        if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) return failed(errno);
        m_temporary.clear();
        syncFolder(folderOf(m_target));
        return {};
    }
    void abort() noexcept override {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }

    static fs::path folderOf(const fs::path& target) {
        return target.has_parent_path() ? target.parent_path() : fs::path(".");
    }

  private:
    std::error_code failed(int error) {
        abort();
        return systemError(error);
    }

    // Links the unnamed file into the folder under a temporary name, for the rename.
    std::error_code giveName() {
        const std::string procPath = "/proc/self/fd/" + std::to_string(m_fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path name = TemporaryName(m_target, randomSuffix());
#ifdef AT_EMPTY_PATH
            // Needs CAP_DAC_READ_SEARCH; /proc works for everyone else.
            if (::linkat(m_fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                (errno != EEXIST && ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(),
                                             AT_SYMLINK_FOLLOW) == 0)) {
#else
            if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
#endif
                m_temporary = name;
                return {};
            }
            if (errno != EEXIST) return systemError(errno);
        }
        return systemError(EEXIST);
    }

    int m_fd;
    fs::path m_target;
    fs::path m_temporary;  // the temporary file's name; empty while it has none
};

}  // namespace

std::unique_ptr<Sink> OpenReplacement(const fs::path& target, bool targetExists,
                                      std::error_code& error) {
    struct stat old {};
    if (targetExists && ::stat(target.c_str(), &old) != 0) {
        error = systemError(errno);
        return nullptr;
    }
    const fs::path folder = ReplacementSink::folderOf(target);
    constexpr mode_t kNewFileMode = 0666;  // less the umask
    int fd = -1;
    fs::path temporary;
#ifdef O_TMPFILE
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    const int unnamedError = errno;
    // Folders that refuse any new file refuse a named one as well.
    if (fd < 0 && (unnamedError == EACCES || unnamedError == EPERM || unnamedError == EROFS ||
                   unnamedError == ENOENT || unnamedError == ENOTDIR)) {
        error = systemError(unnamedError);
        return nullptr;
    }
#endif
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = TemporaryName(target, randomSuffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = systemError(errno);
        return nullptr;
    }
    auto sink = std::make_unique<ReplacementSink>(fd, target, temporary);
    if (targetExists) {
        // The owner first: changing it may clear set-id bits that the mode then restores. Only
        // a privileged writer may give the file to someone else; others keep their own.
        [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            error = systemError(errno);
            return nullptr;  // the sink's destructor removes the temporary file
        }
    }
    return sink;
}

std::unique_ptr<Sink> OpenDirect(const fs::path& path, bool truncate, std::error_code& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (truncate ? O_TRUNC : 0));
    if (fd < 0) {
        error = systemError(errno);
        return nullptr;
    }
    return std::make_unique<DirectSink>(fd, true);
}

std::unique_ptr<Sink> OpenStandardOutput() {
    std::fflush(stdout);  // what stdio already holds comes first
    return std::make_unique<DirectSink>(STDOUT_FILENO, false);
}

}  // namespace fileio::detail
