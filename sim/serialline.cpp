// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/serialline.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace sim {

namespace {

// Maps plain bit rates to termios speed codes and uses them to set up terminals. OpenSerialLine()
// opens a port and passes it to ConfigureLine(), which also accepts a descriptor opened elsewhere.
// Failures are reported through the error string.
constexpr std::array<std::pair<int, speed_t>, 22> kSpeeds = {{
    {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
    {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},
    {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {3000000, B3000000}, {4000000, B4000000},
}};

// Only an exact match counts; there is no rounding to a near speed, and code is left untouched on
// a miss.
[[nodiscard]] bool speedCode(int bitsPerSecond, speed_t& code) {
    for (const auto& [rate, value] : kSpeeds) {
        if (rate == bitsPerSecond) {
            code = value;
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsStandardSpeed(int bitsPerSecond) {
    speed_t code = 0;
    return speedCode(bitsPerSecond, code);
}

bool ConfigureLine(int fd, int bitsPerSecond, std::string& error) {
    speed_t code = 0;
    if (!speedCode(bitsPerSecond, code)) {
        error = "unsupported line speed " + std::to_string(bitsPerSecond) + " bit/s";
        return false;
    }
    termios settings{};
    // Starting from the current settings keeps the fields that are not changed below.
    if (tcgetattr(fd, &settings) != 0) {
        error = std::string("cannot read the line settings: ") + std::strerror(errno);
        return false;
    }
    cfmakeraw(&settings);
    // cfmakeraw() leaves the stop bits and hardware flow control alone, so they are cleared here.
    settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
    // enables the receiver.
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // A blocking read waits for one byte, with no timeout.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, code) != 0 || cfsetospeed(&settings, code) != 0 ||
        tcsetattr(fd, TCSANOW, &settings) != 0) {
        error = std::string("cannot set the line to ") + std::to_string(bitsPerSecond) +
                " bit/s 8N1: " + std::strerror(errno);
        return false;
    }
    return true;
}

int OpenSerialLine(const std::string& path, int bitsPerSecond, std::string& error) {
    // O_NONBLOCK also keeps open() from waiting for a carrier, since CLOCAL is not yet set.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    if (!isatty(fd)) {
        error = path + " is not a serial port";
        ::close(fd);
        return -1;
    }
    if (!ConfigureLine(fd, bitsPerSecond, error)) {
        // ConfigureLine() knows only the descriptor, so the path is put in front of its message
        // here.
        error = path + ": " + error;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace sim
