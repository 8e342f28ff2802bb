// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serial line set-up with termios: raw 8 data bits, no parity, 1 stop bit, no flow control.

#include <string>

namespace sim {

// True when `bitsPerSecond` is a speed the serial driver can be set to.
[[nodiscard]] bool IsStandardSpeed(int bitsPerSecond);

// Puts an open terminal (a serial port or a pseudo-terminal's slave end) into raw 8N1 at the
// speed. False with `error` set when the driver refuses.
[[nodiscard]] bool ConfigureLine(int fd, int bitsPerSecond, std::string& error);

// Opens a serial port for writing the stream: non-blocking, not the controlling terminal,
// configured as above. Returns the descriptor (the caller closes it), or -1 with `error` set.
[[nodiscard]] int OpenSerialLine(const std::string& path, int bitsPerSecond, std::string& error);

}  // namespace sim
