// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The acquisition unit's serial line settings, "<speed>,N,8,1", in one place for every program
// that opens a serial device.

#include <QtGlobal>

class QSerialPort;

namespace qtsupport {

// Sets `port` to `bitsPerSecond` bit/s, no parity, 8 data bits, 1 stop bit and no flow control,
// before or after it is opened. False when the speed is not positive or the port refuses it;
// the line is then not set up and should not be used.
[[nodiscard]] bool ConfigureLine8N1(QSerialPort& port, qint32 bitsPerSecond);

}  // namespace qtsupport
