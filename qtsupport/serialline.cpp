// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtsupport/serialline.h"

#include <QSerialPort>

namespace qtsupport {

// Applies the settings one after another and stops at the first refusal, so after a false return
// the earlier settings may already be in the port.
bool ConfigureLine8N1(QSerialPort& port, qint32 bitsPerSecond) {
    if (bitsPerSecond <= 0 || !port.setBaudRate(bitsPerSecond)) return false;
    return port.setParity(QSerialPort::NoParity) && port.setDataBits(QSerialPort::Data8) &&
           port.setStopBits(QSerialPort::OneStop) &&
           port.setFlowControl(QSerialPort::NoFlowControl);
}

}  // namespace qtsupport
