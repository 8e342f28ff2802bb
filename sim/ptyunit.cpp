// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ptyunit.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "sim/serialline.h"

namespace sim {

// Runs the simulated unit behind a pseudo-terminal: open() makes the master and slave ends, sets
// the line up and hands the master to a LineWriter, which produces the stream. start(), stop(),
// pump() and report() just forward to that writer, so before a successful open() they return
// false, do nothing or give an empty report. Both descriptors belong to this object and must
// outlive the writer's use of the master.
PtyUnit::PtyUnit(const UnitSettings& settings) : m_settings(settings) {}

PtyUnit::~PtyUnit() {
    // The writer sends to m_master, so it has to be stopped and gone before that descriptor is
    // closed.
    if (m_writer) m_writer->stop();
    m_writer.reset();
    closeAll();
}

// Resetting both to -1 makes isOpen() false and a second call harmless.
void PtyUnit::closeAll() {
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
    m_slave = -1;
    m_master = -1;
}

bool PtyUnit::open() {
    if (isOpen()) return true;
    const auto fail = [this](const char* what) {
        // The errno text is taken before closeAll(), whose close() calls could overwrite it.
        m_error = std::string(what) + ": " + std::strerror(errno);
        closeAll();
        return false;
    };
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) return fail("cannot make a pseudo-terminal");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        return fail("cannot unlock the pseudo-terminal");
    }
    std::array<char, 128> name{};
    if (::ptsname_r(m_master, name.data(), name.size()) != 0) {
        return fail("cannot name the pseudo-terminal");
    }
    m_slavePath = name.data();
    m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) return fail("cannot open the pseudo-terminal's device");
    // Raw at the simulated line speed, so that no byte is echoed or translated; the speed is
    // only what a reader asking the device sees (a pseudo-terminal has no clock).
    const int nominal = IsStandardSpeed(m_settings.bitsPerSecond) ? m_settings.bitsPerSecond
                                                                  : kFullRateBitsPerSecond;
    std::string error;
    if (!ConfigureLine(m_slave, nominal, error)) {
        m_error = error;
        closeAll();
        return false;
    }
    // A full terminal buffer then makes a write fail at once instead of blocking the sender; the
    // flags are read first so the others survive.
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail("cannot make the pseudo-terminal non-blocking");
    }
    m_writer = std::make_unique<LineWriter>(m_settings, m_master);
    if (m_copy) m_writer->setSentCopy(m_copy);
    return true;
}

void PtyUnit::setSentCopy(std::function<void(live::ByteSpan)> copy) {
    m_copy = std::move(copy);
    // Before open() the copy is only kept in m_copy, and open() passes it to the new writer.
    if (m_writer) m_writer->setSentCopy(m_copy);
}

bool PtyUnit::start() {
    return m_writer && m_writer->start();
}

void PtyUnit::stop() {
    if (m_writer) m_writer->stop();
}

bool PtyUnit::pump() {
    return m_writer && m_writer->pump();
}

void PtyUnit::discardUnread() {
    if (m_slave < 0) return;
    // The stream goes on from a message boundary, so that the reader decodes from its first byte.
    if (m_writer) {
        // TCIFLUSH on the slave end drops what the master wrote and no reader has taken.
        m_writer->restartOnBoundary([this] { ::tcflush(m_slave, TCIFLUSH); });
    } else {
        ::tcflush(m_slave, TCIFLUSH);
    }
}

LineReport PtyUnit::report() const {
    return m_writer ? m_writer->report() : LineReport{};
}

std::string PtyUnit::error() const {
    if (!m_error.empty()) return m_error;
    return m_writer ? m_writer->error() : std::string();
}

}  // namespace sim
