// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/portreader.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#endif

#include <algorithm>
#include <cstring>
#include <utility>

namespace monitor {

#ifdef Q_OS_UNIX

bool PortReader::supported() {
    return true;
}

PortReader::PortReader() = default;

PortReader::~PortReader() {
    stop();
}

// The descriptor stays the caller's to close, after stop(). A reader whose thread ended at a
// hang-up still counts as started, so it needs stop() before it can start again.
bool PortReader::start(int fd, std::function<void()> onHangUp) {
    if (started() || fd < 0) return false;
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Cleared before the thread exists, so that a hang-up seen by the new thread cannot be
    // overwritten.
    m_hungUp = false;
    m_thread = std::thread([this, fd, onHangUp = std::move(onHangUp)] { run(fd, onHangUp); });
    return true;
}

// Must not be called from onHangUp, which runs on the very thread joined here. A second call does
// nothing.
void PortReader::stop() {
    if (!started()) return;
    const char wake = 0;
    // Retried when a signal interrupts it: without the byte the thread could wait in poll for
    // ever, and the join with it.
    while (::write(m_wake[1], &wake, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
}

void PortReader::run(int fd, const std::function<void()>& onHangUp) {
    constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
    std::array<char, 4096> chunk{};
    for (;;) {
        std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Looked at before the port, so bytes still in the system are left for the next reader,
        // and a requested stop is not reported as a hang-up.
        if (fds[1].revents != 0) return;  // stop() asks
        if (fds[0].revents == 0) continue;
        // Bytes still held at a hang-up are read before it counts.
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n > 0) {
            const std::lock_guard lock(m_mutex);
            m_bytes.append(chunk.data(), static_cast<qsizetype>(n));
            continue;
        }
        // An empty read is waited out only while the device is there; after a hang-up poll would
        // return at once, again and again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN) && (fds[0].revents & kGone) == 0) {
            continue;
        }
        break;  // readable but nothing to read (end of file), a failed read, or a hang-up
    }
    // Set before the call, so that hungUp() is already true for whatever onHangUp sets off.
    m_hungUp = true;
    if (onHangUp) onHangUp();
}

#else

bool PortReader::supported() {
    return false;
}

PortReader::PortReader() = default;

PortReader::~PortReader() = default;

bool PortReader::start(int /*fd*/, std::function<void()> /*onHangUp*/) {
    return false;
}

void PortReader::stop() {}

void PortReader::run(int /*fd*/, const std::function<void()>& /*onHangUp*/) {}

#endif

qint64 PortReader::size() const {
    const std::lock_guard lock(m_mutex);
    return m_bytes.size();
}

// With 10 bytes kept, a request for 4 returns the oldest 4 and leaves 6. Returns 0 when nothing is
// kept.
qint64 PortReader::take(char* data, qint64 maxSize) {
    const std::lock_guard lock(m_mutex);
    const qint64 count = std::min<qint64>(maxSize, m_bytes.size());
    if (count <= 0) return 0;
    std::memcpy(data, m_bytes.constData(), static_cast<std::size_t>(count));
    m_bytes.remove(0, count);
    return count;
}

void PortReader::clear() {
    const std::lock_guard lock(m_mutex);
    m_bytes.clear();
}

ReaderPort::~ReaderPort() {
    m_reader.stop();
}

bool ReaderPort::startReader(std::function<void()> onHangUp) {
    if (!isOpen()) return false;
    return m_reader.start(static_cast<int>(handle()), std::move(onHangUp));
}

void ReaderPort::stopReader() {
    m_reader.stop();
}

qint64 ReaderPort::bytesAvailable() const {
    return QSerialPort::bytesAvailable() + m_reader.size();
}

// The reader goes first: its thread must not poll a closed descriptor, nor append bytes after the
// clear.
void ReaderPort::close() {
    m_reader.stop();
    m_reader.clear();
    QSerialPort::close();
}

// While the reader is started, 0 means nothing has come yet; passing the call on would let the
// port read the same descriptor beside the thread, and the order of the bytes would be lost.
qint64 ReaderPort::readData(char* data, qint64 maxSize) {
    const qint64 taken = m_reader.take(data, maxSize);
    // The port's own reading (and its notifier) resumes once the reader is stopped and empty.
    if (taken > 0 || m_reader.started()) return taken;
    return QSerialPort::readData(data, maxSize);
}

}  // namespace monitor
