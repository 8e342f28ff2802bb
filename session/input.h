// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The input of a reader of captures: a file, standard input ("-"), a FIFO or a device, opened
// and read so that a stop request (a signal's flag, a Cancel button, a time limit) is seen also
// while the input has nothing to give: a FIFO that no program has opened for writing yet, or a
// writer that sends nothing. A regular file is read as usual.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace session {

class Input {
  public:
    // Polled about ten times a second while the input makes the reader wait; true: stop.
    using StopCheck = std::function<bool()>;

    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    enum class Opened {
        Ok,
        Failed,   // error() says why: "cannot open x.k2cap: No such file or directory"
        Stopped,  // the stop check turned true while waiting for a FIFO's writer
    };
    // `name` is how messages name the input. A folder is refused (EISDIR).
    [[nodiscard]] Opened open(const std::string& path, const std::string& name,
                              const StopCheck& stop = {});

    enum class Status { Data, End, Stopped, Failed };
    struct Read {
        Status status = Status::End;
        std::size_t bytes = 0;
    };
    // The next bytes, up to buffer.size(); waits for them while the stop check is false.
    [[nodiscard]] Read read(std::span<std::uint8_t> buffer, const StopCheck& stop = {});

    // The bytes that wait now, without waiting for more: Data (with 0 bytes when none wait yet
    // on a FIFO or a device), End or Failed. For a reader that must not block (a window's tick).
    [[nodiscard]] Read readWaiting(std::span<std::uint8_t> buffer);

    // Makes open() and read() give up when an input that is no regular file has given nothing
    // for `seconds` (0: wait as long as it takes); timedOut() then says so.
    void setIdleLimit(double seconds) { m_idleLimit = seconds; }
    [[nodiscard]] bool timedOut() const { return m_timedOut; }

    // The size of a regular file (0 for anything else, or when unknown).
    [[nodiscard]] std::uint64_t size() const { return m_size; }
    [[nodiscard]] bool regular() const { return m_regular; }
    [[nodiscard]] const std::string& error() const { return m_error; }
    [[nodiscard]] const std::string& name() const { return m_name; }
    // The POSIX file descriptor (-1 elsewhere, or before open()).
    [[nodiscard]] int descriptor() const { return m_fd; }

  private:
    void fail(const char* what, int error);
    [[nodiscard]] bool waitReadable(const StopCheck& stop);

    std::string m_name;
    std::string m_error;
    std::uint64_t m_size = 0;
    bool m_regular = false;
    double m_idleLimit = 0.0;
    bool m_timedOut = false;
    [[maybe_unused]] int m_fd = -1;           // POSIX
    bool m_owned = false;                     // closed by the destructor
    [[maybe_unused]] void* m_file = nullptr;  // elsewhere: a std::FILE*
};

}  // namespace session
