// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/port/serialportmap.h"

#include "live/port/portmap/portnumbering.h"

#include <QHash>
#include <QSerialPortInfo>

#include <string>
#include <vector>

namespace live {

// Builds the numbered device list and looks devices up in it. fromSystem gathers the paths, sorts
// them through the QStringList overload, which converts to std::string and back, and then attaches
// the tooltips by path. A device's place in the finished list, counted from 1, is its port number.
QStringList OrderSerialDevices(const QStringList& names) {
    std::vector<std::string> plain;
    plain.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names) plain.push_back(name.toStdString());
    QStringList ordered;
    for (const std::string& name : OrderSerialDevices(std::move(plain))) {
        ordered.append(QString::fromStdString(name));
    }
    return ordered;
}

SerialPortMap SerialPortMap::fromSystem(const QList<SerialDevice>& extra) {
    QList<SerialDevice> devices;
#ifdef Q_OS_WIN
    for (int n = 1; n <= kMaxPortNumber; ++n) {
        const QString name = QStringLiteral("COM%1").arg(n);
        devices.append({name, name});
    }
#else
    QStringList paths;
    // Sorting returns the paths alone, so the descriptions wait here under their path.
    QHash<QString, QString> descriptions;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        paths.append(info.systemLocation());
        descriptions.insert(info.systemLocation(), info.description());
    }
    for (const QString& path : OrderSerialDevices(paths)) {
        const QString description = descriptions.value(path);
        devices.append({path, description.isEmpty()
                                  ? path
                                  : path + QStringLiteral(" (") + description + QLatin1Char(')')});
    }
#endif
    // Extras go last and never shift the system's own numbers; on Windows they start at port 17.
    devices.append(extra);
    return SerialPortMap(std::move(devices));
}

std::optional<SerialDevice> SerialPortMap::device(int portNumber) const {
    // The upper bound is the list's size, not kMaxPortNumber.
    if (portNumber < 1 || portNumber > size()) return std::nullopt;
    return m_devices[portNumber - 1];
}

}  // namespace live
