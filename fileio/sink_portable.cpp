// SPDX-License-Identifier: GPL-3.0-or-later
// Sinks for systems without POSIX calls (standard library only): a replacement is a named
// temporary file "<name>.partial-XXXXXX" beside the target, renamed over it when complete.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "fileio/sink.h"

namespace fileio::detail {

namespace fs = std::filesystem;

namespace {

// Output goes through standard streams, and a failure is reported as the errno it left behind.
// OpenReplacement creates a new file beside the target, and the resulting sink collects the bytes
// until commit() closes it, copies the old permissions if asked and renames it over the target.
// OpenDirect and OpenStandardOutput give sinks whose bytes go straight to the output, so aborting
// these cannot take back what was written. The caller of lastError() zeroes errno before the
// operation, since a stream may fail without setting it; such a failure becomes io_error.
std::error_code lastError() {
    return errno != 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(std::errc::io_error);
}

std::error_code writeTo(std::ostream& out, const std::uint8_t* data, std::size_t size) {
    errno = 0;
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.flush();  // so that a full disk is reported by this write, not a later one
    return out ? std::error_code{} : lastError();
}

class StreamSink final : public Sink {
  public:
    explicit StreamSink(std::ofstream out) : m_out(std::move(out)) {}
    std::error_code write(const std::uint8_t* data, std::size_t size) override {
        return writeTo(m_out, data, size);
    }
    std::error_code sync() override { return {}; }
    std::error_code commit() override {
        // Closing can still fail while writing out buffered bytes, so the stream's state is
        // checked only after it.
        errno = 0;
        m_out.close();
        return m_out ? std::error_code{} : lastError();
    }
    void abort() noexcept override { m_out.close(); }

  private:
    std::ofstream m_out;
};

class StandardOutputSink final : public Sink {
  public:
    std::error_code write(const std::uint8_t* data, std::size_t size) override {
        errno = 0;
        // A short count or a failed flush both count as failure; flushing here reports an error
        // with the write that caused it.
        if (std::fwrite(data, 1, size, stdout) != size || std::fflush(stdout) != 0) {
            return lastError();
        }
        return {};
    }
    std::error_code sync() override { return {}; }
    std::error_code commit() override { return {}; }
    void abort() noexcept override {}
};

class ReplacementSink final : public Sink {
  public:
    ReplacementSink(std::ofstream out, fs::path target, fs::path temporary, bool keepPermissions)
        : m_out(std::move(out)),
          m_target(std::move(target)),
          m_temporary(std::move(temporary)),
          m_keepPermissions(keepPermissions) {}
    // Also runs after a successful commit(), when the stream is closed and m_temporary is empty,
    // so abort() then does nothing.
    ~ReplacementSink() override { abort(); }
    std::error_code write(const std::uint8_t* data, std::size_t size) override {
        return writeTo(m_out, data, size);
    }
    std::error_code sync() override { return {}; }
    std::error_code commit() override {
        errno = 0;
        m_out.close();
        if (!m_out) return failed(lastError());
        std::error_code error;
        if (m_keepPermissions) {
            // Read at commit rather than at open, so a change of mode made during writing is
            // carried over. It is applied before the rename, so a failure here leaves the target
            // untouched.
            const fs::perms old = fs::status(m_target, error).permissions();
            if (!error) fs::permissions(m_temporary, old, error);
            if (error) return failed(error);
        }
        fs::rename(m_temporary, m_target, error);
        if (error) return failed(error);
        // The name now belongs to no file of this sink; clearing it keeps a later abort() from
        // removing anything.
        m_temporary.clear();
        return {};
    }
    void abort() noexcept override {
        if (m_out.is_open()) m_out.close();
        if (!m_temporary.empty()) {
            std::error_code ignored;
            fs::remove(m_temporary, ignored);
        }
        m_temporary.clear();
    }

  private:
    std::error_code failed(std::error_code error) {
        abort();
        return error;
    }

    std::ofstream m_out;
    fs::path m_target;
    fs::path m_temporary;
    bool m_keepPermissions;
};

std::string randomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix(6, 'x');
    // The array's size counts its closing NUL, so 1 is taken off: 37 - 1 = 36 characters, indexes
    // 0 to 35.
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

std::unique_ptr<Sink> OpenReplacement(const fs::path& target, bool targetExists,
                                      std::error_code& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temporary = TemporaryName(target, randomSuffix());
        // A taken name costs one attempt and a new suffix is drawn; after 100 taken names the
        // result is file_exists.
        if (fs::exists(temporary, error)) continue;
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = lastError();
            return nullptr;
        }
        return std::make_unique<ReplacementSink>(std::move(out), target, temporary, targetExists);
    }
    error = std::make_error_code(std::errc::file_exists);
    return nullptr;
}

std::unique_ptr<Sink> OpenDirect(const fs::path& path, bool truncate, std::error_code& error) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | (truncate ? std::ios::trunc : std::ios::out));
    if (!out) {
        error = lastError();
        return nullptr;
    }
    return std::make_unique<StreamSink>(std::move(out));
}

std::unique_ptr<Sink> OpenStandardOutput() {
    return std::make_unique<StandardOutputSink>();
}

}  // namespace fileio::detail
