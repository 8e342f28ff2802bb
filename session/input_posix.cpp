// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "session/input.h"

namespace session {

namespace {

constexpr int kPollMillis = 100;

bool stopped(const Input::StopCheck& stop) {
    return stop && stop();
}

}  // namespace

// Waits until the input has bytes or an end to give; false when the stop check turned true or
// the idle limit passed first.
bool Input::waitReadable(const StopCheck& stop) {
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        if (stopped(stop)) return false;
        pollfd watch{m_fd, POLLIN, 0};
        const int ready = ::poll(&watch, 1, kPollMillis);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the read will say what is wrong
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - begin;
        if (m_idleLimit > 0.0 && waited.count() >= m_idleLimit) {
            m_timedOut = true;
            return false;
        }
    }
}

Input::~Input() {
    if (m_owned && m_fd >= 0) ::close(m_fd);
}

void Input::fail(const char* what, int error) {
    m_error = std::string(what) + " " + m_name + ": " + std::strerror(error);
}

Input::Opened Input::open(const std::string& path, const std::string& name, const StopCheck& stop) {
    m_name = name;
    if (path == "-") {
        m_fd = STDIN_FILENO;
    } else {
        // Without O_NONBLOCK, opening a FIFO waits for a writer and no stop request is seen.
        for (;;) {
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (m_fd >= 0 || errno != EINTR) break;
            if (stopped(stop)) return Opened::Stopped;
        }
        if (m_fd < 0) {
            fail("cannot open", errno);
            return Opened::Failed;
        }
        m_owned = true;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        fail("cannot read", errno);
        return Opened::Failed;
    }
    if (S_ISDIR(info.st_mode)) {
        fail("cannot read", EISDIR);
        return Opened::Failed;
    }
    m_regular = S_ISREG(info.st_mode);
    if (m_regular) m_size = static_cast<std::uint64_t>(info.st_size);
    if (m_owned) {
        // A FIFO opened so has no writer yet: wait for one (its first bytes, or its end).
        if (S_ISFIFO(info.st_mode) && !waitReadable(stop)) return Opened::Stopped;
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags >= 0) ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return Opened::Ok;
}

Input::Read Input::read(std::span<std::uint8_t> buffer, const StopCheck& stop) {
    for (;;) {
        if (stopped(stop)) return {Status::Stopped, 0};
        // A regular file always has its bytes (or its end) at hand.
        if (!m_regular && (stop || m_idleLimit > 0.0) && !waitReadable(stop)) {
            return {Status::Stopped, 0};
        }
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got > 0) return {Status::Data, static_cast<std::size_t>(got)};
        if (got == 0) return {Status::End, 0};
        if (errno == EINTR || errno == EAGAIN) continue;  // the stop check decides
        fail("cannot read", errno);
        return {Status::Failed, 0};
    }
}

Input::Read Input::readWaiting(std::span<std::uint8_t> buffer) {
    if (!m_regular) {
        pollfd watch{m_fd, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&watch, 1, 0);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) return {Status::Data, 0};
    }
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got > 0) return {Status::Data, static_cast<std::size_t>(got)};
        if (got == 0) return {Status::End, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return {Status::Data, 0};
        fail("cannot read", errno);
        return {Status::Failed, 0};
    }
}

}  // namespace session
