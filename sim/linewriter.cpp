// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/linewriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

LineWriter::LineWriter(const UnitSettings& settings, int fd) : m_unit(settings), m_fd(fd) {
    m_pending.reserve(4096);
}

// The descriptor must still be open here, since stopping may write the tail of a message to it.
LineWriter::~LineWriter() {
    stop();
}

// Leaves m_pending empty on every path, so refused bytes are never sent late. With 10 bytes
// pending, if the descriptor takes 6 and then would block, 4 count as dropped and 6 as written and
// copied.
bool LineWriter::writeOut() {
    std::size_t done = 0;
    while (done < m_pending.size()) {
        const ssize_t n = ::write(m_fd, m_pending.data() + done, m_pending.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_dropped += m_pending.size() - done;  // the line does not wait for its listener
            break;
        } else {
            m_error =
                std::string("write failed: ") + (n < 0 ? std::strerror(errno) : "no progress");
            if (m_copy && done > 0) m_copy(live::ByteSpan(m_pending.data(), done));
            m_pending.clear();
            return false;
        }
    }
    // Runs with m_mutex held, so the callback must not call back into this writer's locking
    // methods: the mutex is not recursive.
    if (m_copy && done > 0) m_copy(live::ByteSpan(m_pending.data(), done));
    m_written += done;
    m_pending.clear();
    return true;
}

void LineWriter::setSentCopy(std::function<void(live::ByteSpan)> copy) {
    const std::lock_guard lock(m_mutex);
    m_copy = std::move(copy);
}

bool LineWriter::pump() {
    const std::lock_guard lock(m_mutex);
    // An error is never cleared, so one failed write ends all later output.
    if (!m_error.empty()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!m_started) {
        m_started = true;
        m_start = now;
    }
    m_seconds = std::chrono::duration<double>(now - m_start).count();
    m_unit.release(m_seconds, m_pending);
    return writeOut();
}

void LineWriter::finish() {
    const std::lock_guard lock(m_mutex);
    if (!m_error.empty()) return;
    m_unit.finishMessage(m_pending);
    // A failure here is not returned; it shows up only through error().
    static_cast<void>(writeOut());
}

bool LineWriter::start() {
    // A thread that ended after a failed write is still joinable, so start() keeps returning false
    // until stop() has joined it.
    if (m_thread.joinable()) return false;
    m_stop = false;
    m_thread = std::thread([this] {
        auto wake = std::chrono::steady_clock::now();
        while (!m_stop.load()) {
            if (!pump()) return;
            // Advancing an absolute deadline keeps the time spent in pump() from adding to the 2
            // ms tick.
            wake += kTick;
            std::this_thread::sleep_until(wake);
        }
    });
    return true;
}

void LineWriter::stop() {
    m_stop = true;
    // Joined without holding m_mutex, because the thread may need it to complete its last pump().
    // Finishing only afterwards keeps that pump from starting another message behind the tail.
    if (m_thread.joinable()) m_thread.join();
    finish();
}

bool LineWriter::run(double seconds, const std::atomic<bool>& interrupted) {
    auto wake = std::chrono::steady_clock::now();
    bool ok = true;
    while (!interrupted.load()) {
        ok = pump();
        if (!ok) break;
        // report() takes the mutex itself, which pump() has released by now.
        if (seconds > 0.0 && report().seconds >= seconds) break;
        wake += kTick;
        std::this_thread::sleep_until(wake);
    }
    finish();
    return ok;
}

LineReport LineWriter::report() const {
    // One lock over all the fields keeps the counts consistent with each other while another
    // thread pumps.
    const std::lock_guard lock(m_mutex);
    LineReport report;
    report.sent = m_unit.sentCounts();
    report.messages = m_unit.messagesSent();
    report.bytesWritten = m_written;
    report.bytesDropped = m_dropped;
    report.bytesDamaged = m_unit.bytesDamaged();
    report.seconds = m_seconds;
    return report;
}

std::string LineWriter::error() const {
    const std::lock_guard lock(m_mutex);
    return m_error;
}

}  // namespace sim
