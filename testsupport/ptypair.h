// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real pseudo-terminal pair for tests: the test writes the unit's bytes into the master side,
// the program under test opens the slave side by a path. The path is a symbolic link in a
// temporary folder, so that a test can unplug the device (close the pair, remove the link) and
// plug a new pair in under the same name, as a USB adapter comes back as the same device.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace live::testing {

class PtyPair {
  public:
    // `linkPath`: the name the program opens; empty to use the slave's own /dev/pts path.
    explicit PtyPair(QString linkPath = {}) : m_linkPath(std::move(linkPath)) { plug(); }
    ~PtyPair() { unplug(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // The path the program under test opens.
    [[nodiscard]] QString path() const { return m_linkPath.isEmpty() ? m_slavePath : m_linkPath; }
    [[nodiscard]] QString slavePath() const { return m_slavePath; }
    [[nodiscard]] int slaveFd() const { return m_slave; }
    [[nodiscard]] bool plugged() const { return m_master >= 0; }

    void write(const std::vector<std::uint8_t>& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::runtime_error("write to pseudo-terminal failed");
            done += static_cast<std::size_t>(n);
        }
    }

    // The device goes away: both sides close (the reader sees a hang-up) and the link goes.
    void unplug() {
        if (m_master >= 0) ::close(m_master);
        if (m_slave >= 0) ::close(m_slave);
        m_master = -1;
        m_slave = -1;
        if (!m_linkPath.isEmpty()) QFile::remove(m_linkPath);
    }

    // A new pair behind the same link.
    void plug() {
        unplug();
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        // Raw line: no echo, no line editing, bytes pass unchanged.
        termios settings{};
        ::tcgetattr(m_slave, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(m_slave, TCSANOW, &settings);
        m_slavePath = QString::fromLocal8Bit(name);
        if (!m_linkPath.isEmpty() && !QFile::link(m_slavePath, m_linkPath)) {
            throw std::runtime_error("cannot link the pseudo-terminal");
        }
    }

  private:
    QString m_linkPath;
    QString m_slavePath;
    int m_master = -1;
    int m_slave = -1;
};

}  // namespace live::testing
